/*
 * Builds indented JSON in m_buffer and passes it on to the sink in large pieces when there is one.
 * m_levels is the stack of open containers, and its counts decide where commas and line breaks go.
 * A key places its own separator and sets m_afterKey, which beforeValue uses up for the value that
 * follows; an array element gets its separator from beforeValue itself. Callers must give a key
 * before each value in an object, close what they open in reverse order, and call flush at the
 * end, since a remainder below the threshold stays in the buffer.
 */
#include "backup/BackupJsonWriter.h"

#include <QIODevice>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace tirn {

namespace {
constexpr qsizetype flushThreshold = 1 << 18;
}

BackupJsonWriter::BackupJsonWriter(QIODevice* sink, int depth) : m_sink(sink), m_depth(size_t(std::max(depth, 0)))
{
    // The size is checked after a container or raw value, not after each string, so the buffer
    // runs past the threshold; the margin absorbs small overruns without reallocating.
    m_buffer.reserve(flushThreshold + 4096);
}

void BackupJsonWriter::indent(size_t depth)
{
    static const QByteArray spaces(256, ' ');
    m_buffer.append('\n');
    qsizetype width = qsizetype(2 * (depth + m_depth));
    // Example: depth 130 needs 260 spaces, one full block of 256 and then 4. A width of exactly
    // 256 skips the loop and is written by the last append.
    for (; width > spaces.size(); width -= spaces.size())
        m_buffer.append(spaces);
    m_buffer.append(spaces.constData(), width);
}

void BackupJsonWriter::beforeValue()
{
    // After a key, the comma, line break and count are already done, so the value goes straight on
    // the same line.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_levels.empty())
        return;
    Level& level = m_levels.back();
    if (level.count++ > 0)
        m_buffer.append(',');
    indent(m_levels.size());
}

void BackupJsonWriter::beginObject()
{
    beforeValue();
    m_buffer.append('{');
    m_levels.push_back({true, 0});
}

void BackupJsonWriter::beginArray()
{
    beforeValue();
    m_buffer.append('[');
    m_levels.push_back({false, 0});
}

void BackupJsonWriter::endObject()
{
    // The count is taken before the pop because it decides the layout of the closing brace: an
    // empty object stays "{}", any other closes on its own line at its parent's depth.
    const Level level = m_levels.back();
    m_levels.pop_back();
    if (level.count > 0)
        indent(m_levels.size());
    m_buffer.append('}');
    // Only a top-level document ends with a line break; nested text must end at its brace so that
    // rawValue can place it before a comma.
    if (m_levels.empty() && m_depth == 0)
        m_buffer.append('\n');
    flushIfLarge();
}

void BackupJsonWriter::endArray()
{
    const Level level = m_levels.back();
    m_levels.pop_back();
    if (level.count > 0)
        indent(m_levels.size());
    m_buffer.append(']');
    flushIfLarge();
}

void BackupJsonWriter::key(const QString& name)
{
    encodedKey(encodeKey(name));
}

void BackupJsonWriter::encodedKey(const QByteArray& written)
{
    Level& level = m_levels.back();
    if (level.count++ > 0)
        m_buffer.append(',');
    indent(m_levels.size());
    m_buffer.append(written);
    m_afterKey = true;
}

QByteArray BackupJsonWriter::encodeKey(const QString& name)
{
    // A temporary writer with no sink gives keys the same escaping as string values.
    BackupJsonWriter w;
    w.appendEscaped(name);
    w.m_buffer.append(": ", 2);
    return w.takeBytes();
}

void BackupJsonWriter::string(const QString& value)
{
    beforeValue();
    appendEscaped(value);
}

void BackupJsonWriter::integer(qint64 value)
{
    beforeValue();
    m_buffer.append(QByteArray::number(value));
}

bool BackupJsonWriter::number(double value)
{
    // Tested before beforeValue, so a refused number leaves no stray comma. After a key, that key
    // still waits for a value.
    if (!std::isfinite(value))
        return false;
    beforeValue();
    m_buffer.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
    return true;
}

void BackupJsonWriter::boolean(bool value)
{
    beforeValue();
    m_buffer.append(value ? "true" : "false");
}

void BackupJsonWriter::rawValue(const QByteArray& text)
{
    beforeValue();
    m_buffer.append(text);
    flushIfLarge();
}

void BackupJsonWriter::appendEscaped(const QString& text)
{
    // One pass from UTF-16 to escaped UTF-8, straight into the buffer: a history is mostly
    // text, and a conversion per string would copy all of it once more.
    static const char hex[] = "0123456789abcdef";
    const qsizetype start = m_buffer.size();
    m_buffer.resize(start + 2 + text.size() * 6);
    char* out = m_buffer.data() + start;
    *out++ = '"';
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* end = s + text.size();
    while (s < end) {
        char32_t c = *s++;
        if (c < 0x80) {
            if (c >= 0x20 && c != '"' && c != '\\') {
                *out++ = char(c);
                continue;
            }
            *out++ = '\\';
            switch (c) {
            case '"':
                *out++ = '"';
                break;
            case '\\':
                *out++ = '\\';
                break;
            case '\n':
                *out++ = 'n';
                break;
            case '\r':
                *out++ = 'r';
                break;
            case '\t':
                *out++ = 't';
                break;
            case '\b':
                *out++ = 'b';
                break;
            case '\f':
                *out++ = 'f';
                break;
            default:
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = hex[c >> 4];
                *out++ = hex[c & 0xF];
            }
            continue;
        }
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the second half
        // is consumed here.
        if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone half of a pair cannot be written in UTF-8: it becomes U+FFFD, as in toUtf8.
            if (c <= 0xDBFF && s < end && *s >= 0xDC00 && *s <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(*s++) - 0xDC00);
            else
                c = 0xFFFD;
        }
        if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
        } else {
            *out++ = char(0xF0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3F));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
        }
        *out++ = char(0x80 | (c & 0x3F));
    }
    *out++ = '"';
    m_buffer.truncate(out - m_buffer.constData());
}

void BackupJsonWriter::flushIfLarge()
{
    if (m_sink && m_buffer.size() >= flushThreshold)
        flush();
}

bool BackupJsonWriter::flush()
{
    // Without a sink this succeeds and keeps the text for takeBytes; after a failure nothing more
    // is sent. A short write counts as a failure.
    if (!m_sink || m_failed)
        return !m_failed;
    if (!m_buffer.isEmpty() && m_sink->write(m_buffer) != m_buffer.size())
        m_failed = true;
    m_flushed += m_buffer.size();
    m_buffer.resize(0); // keeps the capacity
    return !m_failed;
}

void BackupJsonWriter::removeLayout(QByteArray& text)
{
    char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* in = begin;
    char* out = begin;
    while (in < end) {
        const char c = *in++;
        // Safe to drop only outside strings, which the inner loop copies. The output never
        // overtakes the input, so one buffer serves both.
        if (c == ' ' || c == '\n')
            continue;
        *out++ = c;
        if (c != '"')
            continue;
        // A string, copied whole: a quote ends it unless a backslash escapes it.
        while (in < end) {
            const char inside = *in++;
            *out++ = inside;
            if (inside == '"')
                break;
            if (inside == '\\' && in < end)
                *out++ = *in++;
        }
    }
    text.truncate(out - begin);
}

QByteArray BackupJsonWriter::takeBytes()
{
    QByteArray bytes = std::move(m_buffer);
    m_buffer = QByteArray();
    return bytes;
}

} // namespace tirn
