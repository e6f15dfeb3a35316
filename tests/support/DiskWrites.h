#pragma once

#include <QByteArray>
#include <QFile>

namespace tirn::test {

// The bytes this process (or process `pid`) has had sent to the disk so far (`write_bytes` of
// /proc/<pid>/io, counted as pages are dirtied); 0 when unknown.
inline qint64 bytesSentToTheDisk(qint64 pid = 0)
{
    QFile io(pid > 0 ? QStringLiteral("/proc/%1/io").arg(pid) : QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("write_bytes:"))
            return line.mid(12).trimmed().toLongLong();
    return 0;
}

} // namespace tirn::test
