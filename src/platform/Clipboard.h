#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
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
};

// The general clipboard of the desktop session.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    virtual ClipboardContent content() const = 0;
    // Replaces whatever the clipboard holds with exactly these formats.
    virtual void setContent(const ClipboardContent& content) = 0;
    virtual std::optional<QString> text() const = 0;
    // True while the content is the one this process last set (no other program or
    // later write of ours replaced it).
    virtual bool ownsContent() const = 0;
    // The text of the session's selection (under X11 the PRIMARY selection: what the user
    // last highlighted, in any program); nothing when there is none or no selection exists.
    virtual std::optional<QString> selectionText() const { return std::nullopt; }

    // The session's clipboard, or an in-memory one when there is no graphical session.
    static Clipboard& system();
    // Tests and start-up may put another clipboard in place; nullptr goes back to the default.
    static void setSystem(Clipboard* clipboard);
};

} // namespace tirn
