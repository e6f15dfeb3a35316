#pragma once

#include "platform/Clipboard.h"

namespace tirn {

// The session clipboard through Qt (the X11 CLIPBOARD selection under xcb). Needs a
// QGuiApplication; reading another program's content through `content` waits for it, as every
// Qt program does, while `snapshot` reads it over a connection of its own with a deadline.
class QtClipboard : public Clipboard {
public:
    ClipboardContent content() const override;
    ClipboardSnapshot snapshot(std::chrono::milliseconds deadline, qint64 maxFormatBytes) const override;
    std::optional<AheadRead> readAhead(std::chrono::milliseconds deadline, qint64 maxFormatBytes) const override;
    void setContent(const ClipboardContent& content) override;
    std::optional<QString> text() const override;
    bool ownsContent() const override;
    std::optional<QString> selectionText() const override;
};

} // namespace tirn
