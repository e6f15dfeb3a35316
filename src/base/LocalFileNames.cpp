/*
 * Converts file names between raw bytes and QString without losing bytes that are not valid UTF-8.
 * decode keeps each such byte as a lone low surrogate, which valid UTF-8 cannot produce, and
 * encode turns it back into the byte. isExact tells whether a name holds such marks, and shown
 * replaces them, along with control characters, by visible symbols for display only.
 */
#include "base/LocalFileNames.h"

#include "base/StrictUtf8.h"

namespace tirn {

namespace {

constexpr char16_t keptByteBase = 0xDC00;

bool isKeptByte(QChar c, QChar before)
{
    // Bytes below 0x80 are valid alone, so marks span U+DC80 to U+DCFF. The same unit after a high
    // surrogate is half of a real character: U+1F480 is D83D DC80 and must not count.
    return c.unicode() >= keptByteBase + 0x80 && c.unicode() <= keptByteBase + 0xFF && !before.isHighSurrogate();
}

// The length of the valid UTF-8 sequence at `at`, or 0.
int validSequenceAt(const QByteArray& bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return uchar(bytes[i]); };
    const uchar lead = byte(at);
    int length = 0;
    char32_t point = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    // Surrogates must be refused here: ED B2 80 would decode to U+DC80 and be encoded back as the
    // single byte 80. Refused, its three bytes are kept one by one.
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    if (overlong || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
        return 0;
    return length;
}

} // namespace

QString LocalFileNames::decode(const QByteArray& bytes)
{
    if (std::optional<QString> text = strict_utf8::decode(bytes))
        return *text;
    QString kept;
    kept.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const int length = validSequenceAt(bytes, at);
        if (length == 0) {
            // The bytes 61 FF 62 become "a", U+DCFF, "b"; encode subtracts the base again and gets
            // FF back.
            kept.append(QChar(char16_t(keptByteBase + uchar(bytes[at]))));
            ++at;
            continue;
        }
        kept.append(QString::fromUtf8(bytes.constData() + at, length));
        at += length;
    }
    return kept;
}

QByteArray LocalFileNames::encode(const QString& path)
{
    if (isExact(path))
        return path.toUtf8();
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype from = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!isKeptByte(path[i], i > 0 ? path[i - 1] : QChar()))
            continue;
        // The text between two marks is converted as one run, so surrogate pairs stay whole.
        bytes.append(QStringView(path).mid(from, i - from).toUtf8());
        bytes.append(char(path[i].unicode() - keptByteBase));
        from = i + 1;
    }
    bytes.append(QStringView(path).mid(from).toUtf8());
    return bytes;
}

bool LocalFileNames::isExact(const QString& path)
{
    for (qsizetype i = 0; i < path.size(); ++i)
        if (isKeptByte(path[i], i > 0 ? path[i - 1] : QChar()))
            return false;
    return true;
}

QString LocalFileNames::shown(const QString& name)
{
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // Each replacement is one unit for one, so indexes stay valid: a tab, 0x09, becomes
        // U+2409. The result no longer encodes to the original name.
        const char16_t c = shown[i].unicode();
        if (isKeptByte(shown[i], i > 0 ? shown[i - 1] : QChar()))
            shown[i] = QChar(0xFFFD);
        else if (c == u'\n')
            shown[i] = QChar(0x2424);
        else if (c < 0x20)
            shown[i] = QChar(char16_t(0x2400 + c));
        else if (c == 0x7F)
            shown[i] = QChar(0x2421);
    }
    return shown;
}

} // namespace tirn
