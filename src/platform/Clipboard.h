#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace tirn {

// Everything the clipboard held, format by format (MIME type and bytes), so that it can be
// put back as it was: text, images and rich text alike.
struct ClipboardContent {
    QList<QPair<QString, QByteArray>> formats;

    bool isEmpty() const { return formats.isEmpty(); }
    bool has(const QString& mimeType) const;
    QByteArray data(const QString& mimeType) const;
    void set(const QString& mimeType, const QByteArray& bytes);
    // The "text/plain" form as UTF-8, when there is one.
    std::optional<QString> plainText() const;
    static ClipboardContent fromText(const QString& text);
    // The formats as bytes, for a process of ours that takes them over, and back; nothing from
    // bytes that are not such a content.
    QByteArray toBytes() const;
    static std::optional<ClipboardContent> fromBytes(const QByteArray& bytes);
};

// What a bounded save of the clipboard kept, and the formats it had to leave behind (too
// large, refused, or not delivered before the deadline).
struct ClipboardSnapshot {
    ClipboardContent content;
    QStringList unsavedFormats;
};

// The general clipboard of the desktop session.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    virtual ClipboardContent content() const = 0;
    // The content as far as it can be read within `deadline` in all, leaving out every format
    // larger than `maxFormatBytes`: a slow or hung owner costs at most the deadline.
    virtual ClipboardSnapshot snapshot(std::chrono::milliseconds deadline, qint64 maxFormatBytes) const;
    // `snapshot` as work that can run on another thread, begun before its answer is needed
    // (the owner answers when it pleases), and the test that its answer still holds: nothing has
    // been copied since it began. Nothing when this clipboard cannot tell. Made on the main thread.
    struct AheadRead {
        std::function<ClipboardSnapshot()> read;
        std::function<bool()> stillHolds;
    };
    virtual std::optional<AheadRead> readAhead(std::chrono::milliseconds deadline, qint64 maxFormatBytes) const;
    // Replaces whatever the clipboard holds with exactly these formats.
    virtual void setContent(const ClipboardContent& content) = 0;
    virtual std::optional<QString> text() const = 0;
    // True while the content is the one this process last set (no other program or
    // later write of ours replaced it).
    virtual bool ownsContent() const = 0;
    // The text of the session's selection (under X11 the PRIMARY selection: what the user
    // last highlighted, in any program); nothing when there is none or no selection exists.
    virtual std::optional<QString> selectionText() const { return std::nullopt; }
    // The run ends: what this process holds on the clipboard stays the session's once it has
    // exited, where the content would otherwise go with its owner (X11). Waits up to `wait` for
    // the content to be taken over; false when nothing was (not ours, or no way to keep it).
    virtual bool keepAfterTheRun(std::chrono::milliseconds wait)
    {
        (void)wait;
        return false;
    }

    // Puts the text in the session's selection too (PRIMARY), for the programs that paste that;
    // nothing where there is none.
    virtual void setSelection(const QString& text) { (void)text; }

    // Who asked for what this process holds (the clipboard's content or the selection's): a
    // paste is known to have reached a program once that program has read the text. `readMark`
    // counts the reads so far; `readByProgramOf` says whether, since that mark, the program with
    // the window `window` (under X11 its identifier) read anything. Never where reads cannot
    // be seen.
    virtual quint64 readMark() const { return 0; }
    virtual bool readByProgramOf(quint64 window, quint64 mark) const
    {
        (void)window;
        (void)mark;
        return false;
    }
    // Whether, since `mark`, the program with the window `window` asked anything of what this
    // process holds, its list of formats included: it has seen the content change hands. A
    // window of this process always has. Never where requests cannot be seen.
    virtual bool askedByProgramOf(quint64 window, quint64 mark) const
    {
        (void)window;
        (void)mark;
        return false;
    }
    // What stands for the program behind the window `window` whatever its windows and
    // connections (under X11 its process, or else its display client).
    virtual quint64 programOf(quint64 window) const { return window; }
    // The process of this machine behind the window `window`, by the id this process knows it
    // by; 0 when that cannot be known (another machine's program, a display server that cannot
    // tell, or one whose process ids are not ours).
    virtual qint64 localProcessOf(quint64 window) const
    {
        (void)window;
        return 0;
    }
    // Returns once the display server has taken in every answer this process gave so far to the
    // programs that asked about its content, so that what is sent next reaches them after it.
    virtual void flushAnswers() {}

    // The session's clipboard, or an in-memory one when there is no graphical session.
    static Clipboard& system();
    // Tests and start-up may put another clipboard in place; nullptr goes back to the default.
    static void setSystem(Clipboard* clipboard);
};

} // namespace tirn
