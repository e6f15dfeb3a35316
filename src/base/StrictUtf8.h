#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>

namespace tirn::strict_utf8 {

// The text of bytes that are valid UTF-8, or nothing: replacement characters would turn
// bytes we cannot read into text that looks real.
inline std::optional<QString> decode(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The exact UTF-8 bytes of a text, or nothing when some character has no UTF-8 form (a lone
// surrogate).
inline std::optional<QByteArray> encode(const QString& text)
{
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

} // namespace tirn::strict_utf8
