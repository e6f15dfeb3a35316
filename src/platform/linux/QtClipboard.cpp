#include "platform/linux/QtClipboard.h"

#include "platform/linux/ClipboardKeeper.h"
#include "platform/linux/X11ClipboardReader.h"
#include "platform/linux/X11ClipboardReads.h"

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>

namespace tirn {

namespace {
// Qt's own derived forms are rebuilt from the real ones; copying them would duplicate data.
bool isInternalFormat(const QString& f)
{
    return f.startsWith(QLatin1String("application/x-qt-")) || f == QLatin1String("TARGETS")
        || f == QLatin1String("MULTIPLE") || f == QLatin1String("TIMESTAMP") || f == QLatin1String("SAVE_TARGETS");
}
// What we put on the clipboard or in the selection: it notes each time it hands out its data,
// to another program (through Qt's answer to its request) or to a window of this process.
class WatchedMimeData : public QMimeData {
protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        X11ClipboardReads::shared().noteContentRead();
        return QMimeData::retrieveData(mimeType, type);
    }
};

} // namespace

ClipboardContent QtClipboard::content() const
{
    const X11ClipboardReads::OwnLook ownLook;
    ClipboardContent c;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data)
        return c;
    const QStringList formats = data->formats();
    for (const QString& f : formats) {
        if (isInternalFormat(f))
            continue;
        if (f == QLatin1String("text/plain")) {
            if (data->hasText())
                c.set(f, data->text().toUtf8());
            continue;
        }
        const QByteArray bytes = data->data(f);
        if (!bytes.isNull())
            c.set(f, bytes);
    }
    // An image offered only in a form Qt converts itself still comes back, as PNG.
    bool anyImage = false;
    for (const auto& f : c.formats)
        anyImage = anyImage || f.first.startsWith(QLatin1String("image/"));
    if (!anyImage && data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        QByteArray png;
        QBuffer buffer(&png);
        if (!image.isNull() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"))
            c.set(QStringLiteral("image/png"), png);
    }
    return c;
}

ClipboardSnapshot QtClipboard::snapshot(std::chrono::milliseconds deadline, qint64 maxFormatBytes) const
{
    // Our own content is at hand; another session type has no reader of its own here.
    if (ownsContent() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return Clipboard::snapshot(deadline, maxFormatBytes);
    if (std::optional<ClipboardSnapshot> read = X11ClipboardReader::read({}, deadline, maxFormatBytes))
        return *read;
    // Without a display connection of our own, Qt's read could wait several seconds.
    return ClipboardSnapshot{{}, {QStringLiteral("CLIPBOARD")}};
}

std::optional<Clipboard::AheadRead> QtClipboard::readAhead(std::chrono::milliseconds deadline,
                                                           qint64 maxFormatBytes) const
{
    // Every time the clipboard changes hands (Qt hears of another program's copies too).
    static const std::shared_ptr<std::atomic<quint64>> changes = [] {
        auto counter = std::make_shared<std::atomic<quint64>>(0);
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, QGuiApplication::clipboard(),
                         [counter](QClipboard::Mode mode) {
                             if (mode == QClipboard::Clipboard)
                                 ++*counter;
                         });
        return counter;
    }();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    AheadRead ahead;
    const quint64 begun = changes->load();
    ahead.stillHolds = [begun] { return changes->load() == begun; };
    if (ownsContent()) {
        // Our own content is at hand now.
        const ClipboardSnapshot held = Clipboard::snapshot(deadline, maxFormatBytes);
        ahead.read = [held] { return held; };
    } else {
        // Over a display connection of its own: safe on any thread.
        ahead.read = [deadline, maxFormatBytes] {
            const std::optional<ClipboardSnapshot> read = X11ClipboardReader::read({}, deadline, maxFormatBytes);
            return read ? *read : ClipboardSnapshot{{}, {QStringLiteral("CLIPBOARD")}};
        };
    }
    return ahead;
}

void QtClipboard::setContent(const ClipboardContent& content)
{
    X11ClipboardReads::shared(); // watching before anyone can ask
    auto* mime = new WatchedMimeData;
    for (const auto& f : content.formats) {
        if (f.first == QLatin1String("text/plain"))
            mime->setText(QString::fromUtf8(f.second));
        else if (f.first == QLatin1String("text/html"))
            mime->setHtml(QString::fromUtf8(f.second));
        else
            mime->setData(f.first, f.second);
    }
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

void QtClipboard::setSelection(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return;
    X11ClipboardReads::shared();
    auto* mime = new WatchedMimeData;
    mime->setText(text);
    clipboard->setMimeData(mime, QClipboard::Selection);
}

quint64 QtClipboard::readMark() const
{
    return X11ClipboardReads::shared().mark();
}

bool QtClipboard::readByProgramOf(quint64 window, quint64 mark) const
{
    return X11ClipboardReads::shared().readByProgramOf(window, mark);
}

bool QtClipboard::askedByProgramOf(quint64 window, quint64 mark) const
{
    return X11ClipboardReads::shared().askedByProgramOf(window, mark);
}

quint64 QtClipboard::programOf(quint64 window) const
{
    return X11ClipboardReads::shared().programOf(window);
}

qint64 QtClipboard::localProcessOf(quint64 window) const
{
    return X11ClipboardReads::shared().localProcessOf(window);
}

void QtClipboard::flushAnswers()
{
    X11ClipboardReads::shared().flushAnswers();
}

std::optional<QString> QtClipboard::text() const
{
    const X11ClipboardReads::OwnLook ownLook;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

std::optional<QString> QtClipboard::selectionText() const
{
    const X11ClipboardReads::OwnLook ownLook;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return std::nullopt;
    const QMimeData* data = clipboard->mimeData(QClipboard::Selection);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

bool QtClipboard::ownsContent() const
{
    return QGuiApplication::clipboard()->ownsClipboard();
}

bool QtClipboard::keepAfterTheRun(std::chrono::milliseconds wait)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !ownsContent())
        return false;
    const ClipboardContent held = content();
    if (held.isEmpty() || !ClipboardKeeper::start(held))
        return false;
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, &loop, &QEventLoop::quit);
    while (ownsContent() && waited.elapsed() < wait.count()) {
        QTimer::singleShot(std::max<qint64>(wait.count() - waited.elapsed(), 0), &loop, &QEventLoop::quit);
        // Nothing the user does meanwhile is taken up: the run is ending.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return !ownsContent();
}

} // namespace tirn
