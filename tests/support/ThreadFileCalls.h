#pragma once

// The calls that name a file (open, stat, readlink, access…) one thread of this process makes
// while it is watched, traced by strace attached to that thread alone: what that thread asks
// the disk, the others' calls left out.
#include "support/Await.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <sys/prctl.h>
#include <unistd.h>

namespace tirn::test {

class ThreadFileCalls {
public:
    ~ThreadFileCalls() { stop(); }

    // Starts watching thread `tid` (the main thread is `getpid()`), its calls written to `log`;
    // false when strace could not attach to it.
    bool start(pid_t tid, const QString& log)
    {
        using namespace std::chrono_literals;
        m_log = log;
        // Where the kernel lets a process be traced only by its parents, this one allows it.
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        m_strace.start(QStringLiteral("strace"),
                       {QStringLiteral("-p"), QString::number(tid), QStringLiteral("-e"), QStringLiteral("trace=%file"),
                        QStringLiteral("-o"), log});
        if (!m_strace.waitForStarted())
            return false;
        QByteArray said;
        return spinUntil(
                   [&] {
                       said += m_strace.readAllStandardError();
                       return said.contains("attached") || m_strace.state() == QProcess::NotRunning;
                   },
                   10s)
            && m_strace.state() == QProcess::Running;
    }

    // Ends the watch: every call seen, one line each, as strace writes them.
    QStringList stop()
    {
        using namespace std::chrono_literals;
        if (m_strace.state() == QProcess::NotRunning)
            return m_calls;
        m_strace.terminate(); // strace lets the thread go before it ends
        spinUntil([&] { return m_strace.state() == QProcess::NotRunning; }, 10s);
        ::prctl(PR_SET_PTRACER, 0, 0, 0, 0);
        QFile file(m_log);
        if (file.open(QIODevice::ReadOnly))
            m_calls = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return m_calls;
    }

private:
    QProcess m_strace;
    QString m_log;
    QStringList m_calls;
};

} // namespace tirn::test
