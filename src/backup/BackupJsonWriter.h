#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

class QIODevice;

namespace tirn {

// Writes indented JSON text piece by piece, so that a document of any size can go to a
// file without being held whole. The caller gives object members in the order they are to
// appear (the exchange document sorts them). Equal calls always give identical bytes.
// One writer per document, on one thread.
class BackupJsonWriter {
public:
    // Without a sink the text stays in memory (takeBytes). `depth`: the text is a value
    // nested that deep in another document, indented to match it (see rawValue).
    explicit BackupJsonWriter(QIODevice* sink = nullptr, int depth = 0);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(const QString& name);
    // A key already in its written form, quotes, colon and space included (see encodedKey):
    // spares escaping the same few names again for every entry.
    void encodedKey(const QByteArray& written);
    static QByteArray encodeKey(const QString& name);

    void string(const QString& value);
    void integer(qint64 value);
    // False, writing nothing, for a number that is not finite (JSON has no form for it).
    bool number(double value);
    void boolean(bool value);
    // A value written beforehand by a writer made with this one's current depth.
    void rawValue(const QByteArray& text);

    // Hands what is buffered to the sink; false once a write to the sink has failed.
    bool flush();
    bool failed() const { return m_failed; }
    // How deep this writer's text sits in another document.
    int depth() const { return int(m_depth); }
    // How many bytes were written so far, those still buffered included.
    qint64 position() const { return m_flushed + m_buffer.size(); }
    QByteArray takeBytes();

    // Takes out, in place, the line breaks and indentation of text this writer wrote and the
    // space after each key, leaving the same JSON as densely as it can be written: for a file
    // that must stay within what every reader takes. Strings keep every byte.
    static void removeLayout(QByteArray& text);

private:
    struct Level {
        bool isObject = false;
        int count = 0;
    };
    void beforeValue();
    void indent(size_t depth);
    void appendEscaped(const QString& text);
    void flushIfLarge();

    QIODevice* m_sink = nullptr;
    size_t m_depth = 0;
    QByteArray m_buffer;
    std::vector<Level> m_levels;
    bool m_afterKey = false;
    bool m_failed = false;
    qint64 m_flushed = 0;
};

} // namespace tirn
