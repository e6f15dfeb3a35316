#pragma once

#include <QByteArray>
#include <QString>

namespace tirn {

// A form-data body built in memory, part by part in the order the caller adds them. Names,
// values and file names are written as given, without escaping. Every body has a boundary
// of its own ("MB-" and a new upper-case UUID).
class MultipartFormData {
public:
    MultipartFormData();

    const QByteArray& boundary() const { return m_boundary; }
    QByteArray contentType() const; // the request's "Content-Type" value

    void appendFormField(const QString& name, const QString& value);
    void appendFile(const QString& name, const QString& fileName, const QString& mediaType, const QByteArray& bytes);
    // Closes the body; nothing may be appended afterwards.
    void finish();

    const QByteArray& body() const { return m_body; }
    QByteArray takeBody() { return std::move(m_body); }

private:
    QByteArray m_boundary;
    QByteArray m_body;
};

} // namespace tirn
