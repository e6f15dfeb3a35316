#include "platform/Clipboard.h"

#include "platform/PlatformLoader.h"

#include <QDataStream>
#include <QIODevice>

namespace tirn {

bool ClipboardContent::has(const QString& mimeType) const
{
    for (const auto& f : formats)
        if (f.first == mimeType)
            return true;
    return false;
}

QByteArray ClipboardContent::data(const QString& mimeType) const
{
    for (const auto& f : formats)
        if (f.first == mimeType)
            return f.second;
    return {};
}

void ClipboardContent::set(const QString& mimeType, const QByteArray& bytes)
{
    for (auto& f : formats)
        if (f.first == mimeType) {
            f.second = bytes;
            return;
        }
    formats.append({mimeType, bytes});
}

std::optional<QString> ClipboardContent::plainText() const
{
    for (const auto& f : formats)
        if (f.first == QLatin1String("text/plain"))
            return QString::fromUtf8(f.second);
    return std::nullopt;
}

ClipboardSnapshot Clipboard::snapshot(std::chrono::milliseconds, qint64 maxFormatBytes) const
{
    // Content held in memory answers at once: only the size bound applies.
    ClipboardSnapshot out;
    const ClipboardContent held = content();
    for (const auto& [format, bytes] : held.formats) {
        if (bytes.size() > maxFormatBytes)
            out.unsavedFormats << format;
        else
            out.content.set(format, bytes);
    }
    return out;
}

namespace {
// What a content's bytes begin with, and the stream's version, fixed so that both ends agree.
constexpr quint32 contentMagic = 0x54434c50; // "TCLP"
constexpr QDataStream::Version contentStreamVersion = QDataStream::Qt_6_0;
} // namespace

QByteArray ClipboardContent::toBytes() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(contentStreamVersion);
    out << contentMagic << qint32(formats.size());
    for (const auto& [format, data] : formats)
        out << format << data;
    return bytes;
}

std::optional<ClipboardContent> ClipboardContent::fromBytes(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setVersion(contentStreamVersion);
    quint32 magic = 0;
    qint32 count = -1;
    in >> magic >> count;
    if (in.status() != QDataStream::Ok || magic != contentMagic || count < 0)
        return std::nullopt;
    ClipboardContent content;
    for (qint32 i = 0; i < count; ++i) {
        QString format;
        QByteArray data;
        in >> format >> data;
        if (in.status() != QDataStream::Ok || format.isEmpty())
            return std::nullopt;
        content.set(format, data);
    }
    if (!in.atEnd())
        return std::nullopt;
    return content;
}

std::optional<Clipboard::AheadRead> Clipboard::readAhead(std::chrono::milliseconds, qint64) const
{
    return std::nullopt;
}

ClipboardContent ClipboardContent::fromText(const QString& text)
{
    ClipboardContent c;
    c.set(QStringLiteral("text/plain"), text.toUtf8());
    return c;
}

namespace {
Clipboard* g_override = nullptr;
}

Clipboard& Clipboard::system()
{
    if (g_override)
        return *g_override;
    return PlatformLoader::shared().clipboard();
}

void Clipboard::setSystem(Clipboard* clipboard)
{
    g_override = clipboard;
}

} // namespace tirn
