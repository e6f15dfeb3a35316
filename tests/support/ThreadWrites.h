#pragma once

// The bytes threads of a process have had sent to the disk (`write_bytes` of
// /proc/<pid>/task/<tid>/io, counted as pages are dirtied), by thread: what one of them wrote
// while others wrote too (the journal of the user's writes' thread, its store's thread).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <map>

#include <unistd.h>

namespace tirn::test {

// The threads of process `pid` (this one by default) named `name` (as /proc shows it, at most 15
// characters), and what each has written so far.
inline std::map<QString, qint64> threadWrites(const QString& name, qint64 pid = ::getpid())
{
    std::map<QString, qint64> written;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || QString::fromUtf8(comm.readAll().trimmed()) != name)
            continue;
        QFile io(tasks.filePath(tid + QStringLiteral("/io")));
        if (!io.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : io.readAll().split('\n'))
            if (line.startsWith("write_bytes:"))
                written[tid] = line.mid(12).trimmed().toLongLong();
    }
    return written;
}

// What those threads wrote between the two looks (a thread new since counts whole).
inline qint64 writtenBetween(const std::map<QString, qint64>& before, const std::map<QString, qint64>& after)
{
    qint64 sum = 0;
    for (const auto& [tid, bytes] : after) {
        const auto earlier = before.find(tid);
        sum += bytes - (earlier == before.end() ? 0 : earlier->second);
    }
    return sum;
}

} // namespace tirn::test
