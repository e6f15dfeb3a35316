/*
 * Scans JSON from a device block by block and hands out one value at a time. peek skips white
 * space and calls fill when the block is used up; the take functions build on it and move m_pos
 * forward. The scan settles only where a value ends, and takeParsed passes the collected bytes to
 * QJsonDocument. They share the current block, its device offset and the failure flag, which stops
 * the reading until seek clears it.
 */
#include "base/JsonStreamReader.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <limits>

namespace tirn {

namespace {

// What is read from the device at once.
constexpr qsizetype blockBytes = 256 * 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where a number or a literal ends.
bool endsScalar(char c)
{
    return isSpace(c) || c == ',' || c == ']' || c == '}' || c == ':';
}

} // namespace

// Starts from the device's current offset, so position() counts in device bytes even when the text
// does not begin at 0.
JsonStreamReader::JsonStreamReader(QIODevice& device) : m_device(device), m_bufferStart(device.pos())
{
}

bool JsonStreamReader::seek(qint64 offset)
{
    // The block belongs to the old offset, so it is dropped. Clearing the failure state as well
    // makes a failed reader usable again.
    m_buffer.clear();
    m_pos = 0;
    m_bufferStart = offset;
    // Counts the text as begun, so no byte-order mark is looked for at the new offset.
    m_started = true;
    m_failed = false;
    m_parserMessage.clear();
    m_readError.clear();
    if (!m_device.seek(offset)) {
        m_failed = true;
        m_readError = m_device.errorString();
        return false;
    }
    return true;
}

// Makes sure a byte is available at m_pos; false at the device's end, which is not a failure in
// itself, or on a read error. A new block overwrites the old one, so callers first copy what they
// need and then fetch the data pointer again.
bool JsonStreamReader::fill()
{
    if (m_pos < m_buffer.size())
        return true;
    if (m_failed)
        return false;
    // Must happen before the buffer is resized: from offset 0, a full first block puts the second
    // at 262144.
    m_bufferStart += m_buffer.size();
    m_pos = 0;
    m_buffer.resize(blockBytes);
    const qint64 read = m_device.read(m_buffer.data(), blockBytes);
    if (read < 0) {
        m_buffer.clear();
        m_failed = true;
        m_readError = m_device.errorString();
        return false;
    }
    m_buffer.resize(qsizetype(read));
    if (m_tap && read > 0)
        m_tap(QByteArrayView(m_buffer.constData(), m_buffer.size()));
    return read > 0;
}

bool JsonStreamReader::fail(QJsonParseError::ParseError error)
{
    // Keeps the first failure; later ones raised while callers unwind do not replace it.
    if (!m_failed) {
        m_failed = true;
        m_error.error = error;
        // Qt's offset is an int, so a larger position is capped.
        m_error.offset = int(std::min<qint64>(position(), std::numeric_limits<int>::max()));
    }
    return false;
}

QString JsonStreamReader::errorString() const
{
    if (!m_readError.isEmpty())
        return m_readError;
    return m_parserMessage.isEmpty() ? m_error.errorString() : m_parserMessage;
}

char JsonStreamReader::peek()
{
    while (!m_failed && fill()) {
        if (!m_started) {
            m_started = true;
            // A byte-order mark before the text, as Qt's parser allows.
            if (m_buffer.startsWith("\xEF\xBB\xBF")) {
                m_pos = 3;
                continue;
            }
        }
        const char c = m_buffer.at(m_pos);
        if (!isSpace(c))
            return c;
        ++m_pos;
    }
    return 0;
}

bool JsonStreamReader::take(char c, QJsonParseError::ParseError otherwise)
{
    if (peek() != c)
        return fail(otherwise);
    ++m_pos;
    return true;
}

bool JsonStreamReader::atEnd()
{
    return peek() == 0 && !m_failed;
}

bool JsonStreamReader::takeValue(QByteArray* out)
{
    switch (peek()) {
    case 0:
        return fail(QJsonParseError::IllegalValue);
    case '"':
    case '{':
    case '[':
        return takeDelimited(out);
    default:
        return takeScalar(out);
    }
}

std::optional<QJsonValue> JsonStreamReader::takeParsed()
{
    // Inside an array of its own, since Qt's parser takes no bare value.
    QByteArray bytes("[");
    const bool whole = takeValue(&bytes);
    // Only a value cut short by the text goes on to Qt. After a device error, or with nothing
    // taken beyond the opening bracket, the failure already recorded stands.
    if (!whole && (deviceFailed() || bytes.size() == 1))
        return std::nullopt;
    // A value the text's end cut short: Qt's parser says what it makes of what there is.
    if (whole)
        bytes += ']';
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        // A cut-off value has already failed in the scan; lifting the flag lets Qt's code replace
        // that one.
        m_failed = false;
        fail(error.error);
        m_parserMessage = error.errorString();
        return std::nullopt;
    }
    if (!whole)
        return std::nullopt;
    return document.array().at(0);
}

bool JsonStreamReader::takeObject(const std::function<bool(const QString& name)>& member)
{
    if (!take('{', QJsonParseError::IllegalValue))
        return false;
    if (peek() == '}')
        return take('}', QJsonParseError::UnterminatedObject);
    // The failures at each step are those Qt's parser gives for the same text.
    while (true) {
        if (peek() != '"')
            return fail(QJsonParseError::UnterminatedObject);
        const auto name = takeParsed();
        if (!name)
            return false;
        if (peek() != ':')
            return fail(peek() == 0 ? QJsonParseError::UnterminatedString : QJsonParseError::MissingNameSeparator);
        ++m_pos;
        if (peek() == 0)
            return fail(QJsonParseError::UnterminatedObject);
        if (!member(name->toString()))
            return false;
        const char c = peek();
        if (c == '}')
            return take('}', QJsonParseError::UnterminatedObject);
        if (c != ',')
            return fail(QJsonParseError::UnterminatedObject);
        ++m_pos;
        // Refuses a trailing comma, as in {"a":1,}, before the loop asks for another name.
        if (peek() == '}')
            return fail(QJsonParseError::MissingObject);
    }
}

bool JsonStreamReader::takeArray(const std::function<bool(qint64 index)>& element)
{
    if (!take('[', QJsonParseError::IllegalValue))
        return false;
    // For [1,2], element(0) takes 1, the comma is taken, element(1) takes 2, and the closing
    // bracket ends the loop to be taken below.
    for (qint64 index = 0; peek() != ']'; ++index) {
        if (peek() == 0)
            return fail(QJsonParseError::UnterminatedArray);
        if (!element(index))
            return false;
        const char c = peek();
        if (c == ']')
            break;
        if (c != ',')
            return fail(c == 0 ? QJsonParseError::UnterminatedArray : QJsonParseError::MissingValueSeparator);
        ++m_pos;
        if (peek() == ']')
            return fail(QJsonParseError::MissingObject);
    }
    return take(']', QJsonParseError::UnterminatedArray);
}

// Expects the reading right after the opening bracket for index 0, and right after the previous
// element otherwise.
bool JsonStreamReader::toElement(qint64 index)
{
    return index == 0 || take(',', QJsonParseError::MissingValueSeparator);
}

bool JsonStreamReader::takeDelimited(QByteArray* out)
{
    // A string, object or array ends with the quote or bracket that closes its first byte;
    // brackets inside strings do not count.
    const char first = m_buffer.at(m_pos);
    // This state outlives a block, so a value, or even an escape, may be split between two.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    qsizetype from = m_pos;
    while (true) {
        const char* data = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        for (; m_pos < size; ++m_pos) {
            const char c = data[m_pos];
            bool ends = false;
            if (inString) {
                if (escaped) {
                    escaped = false;
                } else if (c == '\\') {
                    escaped = true;
                } else if (c == '"') {
                    inString = false;
                    // A closing quote ends the value only when the value is itself a string. In
                    // {"a":"}"} the quotes close at depth 1, the brace inside the second string is
                    // not counted, and the last brace brings the depth to 0.
                    ends = depth == 0;
                }
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // Braces and brackets share one counter; whether their kinds match is left to the
                // parser.
                ends = --depth == 0;
            }
            if (ends) {
                ++m_pos;
                if (out)
                    out->append(data + from, m_pos - from);
                return true;
            }
        }
        // Saved before fill overwrites the block; the value then goes on at index 0 of the next.
        if (out)
            out->append(data + from, size - from);
        from = 0;
        if (!fill())
            return fail(inString           ? QJsonParseError::UnterminatedString
                            : first == '{' ? QJsonParseError::UnterminatedObject
                                           : QJsonParseError::UnterminatedArray);
    }
}

bool JsonStreamReader::takeScalar(QByteArray* out)
{
    qsizetype from = m_pos;
    qint64 taken = 0;
    while (true) {
        const char* data = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        const qsizetype start = m_pos;
        while (m_pos < size && !endsScalar(data[m_pos]))
            ++m_pos;
        taken += m_pos - start;
        if (out)
            out->append(data + from, m_pos - from);
        from = 0;
        if (m_pos < size || !fill())
            break;
    }
    if (m_failed)
        return false;
    // A number or literal is always followed by something in a document: one that runs to
    // the text's end was cut short.
    if (m_pos >= m_buffer.size())
        return fail(QJsonParseError::TerminationByNumber);
    // Nothing is taken when the first byte is itself a separator, such as the comma in [,1].
    return taken > 0 || fail(QJsonParseError::IllegalValue);
}

} // namespace tirn
