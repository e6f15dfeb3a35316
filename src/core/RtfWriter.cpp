#include "core/RtfWriter.h"

#include <cmath>

namespace tirn {

namespace {
void appendEscaped(QByteArray& out, const QString& text)
{
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\n') {
            out += "\\par\n";
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u == '\r') {
            // Line breaks are written once, by the line feed.
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (u < 0x20) {
            // Other control characters have no place in a document.
        } else {
            // RTF takes signed 16-bit values; surrogate pairs go out as two escapes.
            out += "\\u" + QByteArray::number(int(qint16(u))) + '?';
        }
    }
}
} // namespace

QByteArray RtfWriter::write(const StyledText& text, const QString& fontFamily)
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl{\\f0\\fswiss\\fcharset0 ";
    appendEscaped(out, fontFamily);
    out += ";}}\n";
    for (const auto& run : text.runs()) {
        const TextStyle& s = run.style;
        out += "{\\f0\\fs" + QByteArray::number(int(std::lround(s.pointSize * 2)));
        if (s.isBold())
            out += "\\b";
        if (s.italic)
            out += "\\i";
        if (s.strikethrough)
            out += "\\strike";
        out += ' ';
        appendEscaped(out, text.text.mid(run.start, run.length));
        out += '}';
    }
    out += "}\n";
    return out;
}

} // namespace tirn
