/*
 * Assembles a multipart/form-data body in one byte array, each append adding a complete part. The
 * boundary is fixed at construction, so contentType may be read before the first part is added.
 */
#include "speech/MultipartFormData.h"

#include <QUuid>

namespace tirn {

MultipartFormData::MultipartFormData()
    : m_boundary("MB-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1())
{
}

QByteArray MultipartFormData::contentType() const
{
    return "multipart/form-data; boundary=" + m_boundary;
}

void MultipartFormData::appendFormField(const QString& name, const QString& value)
{
    m_body += "--" + m_boundary + "\r\n";
    // The second line break makes the empty line that separates a part's headers from its value.
    m_body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
    m_body += value.toUtf8();
    m_body += "\r\n";
}

void MultipartFormData::appendFile(const QString& name, const QString& fileName, const QString& mediaType,
                                   const QByteArray& bytes)
{
    m_body += "--" + m_boundary + "\r\n";
    m_body +=
        "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"; filename=\"" + fileName.toUtf8() + "\"\r\n";
    m_body += "Content-Type: " + mediaType.toUtf8() + "\r\n\r\n";
    m_body += bytes;
    m_body += "\r\n";
}

void MultipartFormData::finish()
{
    // The two dashes behind the boundary mark the end of the form; without them the receiver would
    // still expect another part.
    m_body += "--" + m_boundary + "--\r\n";
}

} // namespace tirn
