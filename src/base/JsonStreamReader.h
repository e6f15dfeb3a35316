#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;

namespace tirn {

// Walks a JSON text read from a device a block at a time, so that a document far larger than
// what one wants to hold is taken value by value: the caller takes the punctuation and the
// values in the order its grammar expects, each value's bytes handed over (or skipped) on
// their own. The reader finds where a value ends (brackets, strings and their escapes); what
// the value holds inside is left to the caller's parser (QJsonDocument), so the text is held
// to Qt's rules all the same. A failure is reported as Qt's parser reports it. Reads only
// from the thread that calls it.
class JsonStreamReader {
public:
    explicit JsonStreamReader(QIODevice& device);

    // Goes on reading from byte `offset` of the device.
    bool seek(qint64 offset);
    // Hands every block read from the device to `tap` too, in the order read (none: stops).
    void setReadTap(std::function<void(QByteArrayView block)> tap) { m_tap = std::move(tap); }
    // The offset of the first byte not taken yet.
    qint64 position() const { return m_bufferStart + m_pos; }

    // Skips white space (and a UTF-8 byte-order mark at the very start); the next byte, left
    // in place, or 0 at the end of the text (or after a failure).
    char peek();
    // Takes the byte `c` after white space; otherwise fails with `otherwise`.
    bool take(char c, QJsonParseError::ParseError otherwise);
    // Takes one whole value after white space (object, array, string, number or literal),
    // appending its bytes to `out` unless that is null.
    bool takeValue(QByteArray* out);
    // Takes one whole value and parses it alone with Qt's parser; a value Qt refuses fails
    // the reading with Qt's message.
    std::optional<QJsonValue> takeParsed();
    // After the last value: only white space is left.
    bool atEnd();

    // Takes an object, handing each member's name to `member` with the reading at its value,
    // which `member` must take; false when the text or `member` fails.
    bool takeObject(const std::function<bool(const QString& name)>& member);
    // Takes an array, calling `element` with the reading at each element (counted from 0),
    // which `element` must take; false when the text or `element` fails.
    bool takeArray(const std::function<bool(qint64 index)>& element);
    // Inside an array being read back: takes the separator before the element `index` (none
    // before the first), leaving the reading at that element.
    bool toElement(qint64 index);

    // Ends the reading with a failure the caller found in the text's structure.
    bool fail(QJsonParseError::ParseError error);

    bool failed() const { return m_failed; }
    // Whether the device itself failed (rather than the text).
    bool deviceFailed() const { return !m_readError.isEmpty(); }
    // Why it failed: the parser's message, or the device's own when it could not be read.
    QString errorString() const;

private:
    bool fill();
    bool takeDelimited(QByteArray* out);
    bool takeScalar(QByteArray* out);

    QIODevice& m_device;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_bufferStart = 0;
    bool m_started = false;
    bool m_failed = false;
    QJsonParseError m_error{};
    QString m_parserMessage; // Qt's, for a value it refused
    QString m_readError;
    std::function<void(QByteArrayView)> m_tap;
};

} // namespace tirn
