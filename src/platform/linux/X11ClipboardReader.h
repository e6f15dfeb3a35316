#pragma once

#include "platform/Clipboard.h"

#include <QByteArray>

#include <chrono>
#include <optional>

namespace tirn {

// Reads another program's CLIPBOARD selection over a display connection of its own, with a
// deadline for the whole read: the owner answers each request when it pleases, and one that
// is hung or slow must not hold the caller longer than the deadline. Text comes back as
// "text/plain" in UTF-8; every other data target under its own name.
class X11ClipboardReader {
public:
    // An empty name means $DISPLAY. Nothing when the display cannot be opened.
    static std::optional<ClipboardSnapshot> read(const QByteArray& displayName, std::chrono::milliseconds deadline,
                                                 qint64 maxFormatBytes);
};

} // namespace tirn
