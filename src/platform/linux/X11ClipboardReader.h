#pragma once

#include "platform/Clipboard.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace tirn {

// Reads another program's CLIPBOARD (or another) selection over a display connection of its
// own, with a deadline for the whole read: the owner answers each request when it pleases, and one that
// is hung or slow must not hold the caller longer than the deadline. Text comes back as
// "text/plain" in UTF-8; every other data target under its own name.
class X11ClipboardReader {
public:
    // An empty name means $DISPLAY. Nothing when the display cannot be opened.
    static std::optional<ClipboardSnapshot> read(const QByteArray& displayName, std::chrono::milliseconds deadline,
                                                 qint64 maxFormatBytes);

    // The text of the selection named `selection` ("PRIMARY", "CLIPBOARD"), as its owner
    // answers within `deadline`; a text longer than `maxBytes` is not read.
    struct TextRead {
        enum class Outcome { read, none, unanswered, tooLarge, noDisplay };
        Outcome outcome = Outcome::none;
        QString text; // when read
    };
    static TextRead readText(const QByteArray& displayName, const QByteArray& selection,
                             std::chrono::milliseconds deadline, qint64 maxBytes);
};

} // namespace tirn
