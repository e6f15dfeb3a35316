#pragma once

#include <QByteArray>
#include <QFile>

namespace tirn::test {

// The bytes this process has had sent to the disk so far (`write_bytes` of /proc/self/io,
// counted as pages are dirtied); 0 when unknown.
inline qint64 bytesSentToTheDisk()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("write_bytes:"))
            return line.mid(12).trimmed().toLongLong();
    return 0;
}

} // namespace tirn::test
