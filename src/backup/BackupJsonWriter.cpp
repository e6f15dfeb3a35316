#include "backup/BackupJsonWriter.h"

#include <QIODevice>
#include <QLocale>
#include <cmath>

namespace tirn {

namespace {
constexpr qsizetype flushThreshold = 1 << 18;
}

BackupJsonWriter::BackupJsonWriter(QIODevice* sink) : m_sink(sink)
{
    m_buffer.reserve(flushThreshold + 4096);
}

void BackupJsonWriter::indent(size_t depth)
{
    m_buffer.append('\n');
    for (size_t i = 0; i < depth; ++i)
        m_buffer.append("  ", 2);
}

void BackupJsonWriter::beforeValue()
{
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
    const Level level = m_levels.back();
    m_levels.pop_back();
    if (level.count > 0)
        indent(m_levels.size());
    m_buffer.append('}');
    if (m_levels.empty())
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
    Level& level = m_levels.back();
    if (level.count++ > 0)
        m_buffer.append(',');
    indent(m_levels.size());
    appendEscaped(name);
    m_buffer.append(": ", 2);
    m_afterKey = true;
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

void BackupJsonWriter::appendEscaped(const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    m_buffer.append('"');
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        m_buffer.append(utf8.constData() + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (c) {
        case '"': m_buffer.append("\\\"", 2); break;
        case '\\': m_buffer.append("\\\\", 2); break;
        case '\n': m_buffer.append("\\n", 2); break;
        case '\r': m_buffer.append("\\r", 2); break;
        case '\t': m_buffer.append("\\t", 2); break;
        case '\b': m_buffer.append("\\b", 2); break;
        case '\f': m_buffer.append("\\f", 2); break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            m_buffer.append(escape, 6);
        }
        }
    }
    m_buffer.append(utf8.constData() + plainFrom, utf8.size() - plainFrom);
    m_buffer.append('"');
}

void BackupJsonWriter::flushIfLarge()
{
    if (m_sink && m_buffer.size() >= flushThreshold)
        flush();
}

bool BackupJsonWriter::flush()
{
    if (!m_sink || m_failed)
        return !m_failed;
    if (!m_buffer.isEmpty() && m_sink->write(m_buffer) != m_buffer.size())
        m_failed = true;
    m_buffer.clear();
    return !m_failed;
}

QByteArray BackupJsonWriter::takeBytes()
{
    QByteArray bytes = std::move(m_buffer);
    m_buffer = QByteArray();
    return bytes;
}

} // namespace tirn
