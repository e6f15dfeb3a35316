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
    void setSelection(const QString& text) override;
    // Under xcb, every read of what we hold is seen (`platform/linux/X11ClipboardReads`).
    quint64 readMark() const override;
    bool readByProgramOf(quint64 window, quint64 mark) const override;
    bool askedByProgramOf(quint64 window, quint64 mark) const override;
    quint64 programOf(quint64 window) const override;
    qint64 localProcessOf(quint64 window) const override;
    void flushAnswers() override;
    // Hands the content this process owns to a keeper of ours (`ClipboardKeeper`), and lets the
    // events run, user input aside, until it owns the clipboard or `wait` is over.
    bool keepAfterTheRun(std::chrono::milliseconds wait) override;
};

} // namespace tirn
