#pragma once

// The write lock of a store file held by another program, the `sqlite3` shell, as a user's own
// script or a backup tool holds it: it opens a write transaction, sleeps, then rolls back.
#include "support/Await.h"

#include <QProcess>
#include <QString>

#include <chrono>

namespace tirn::test {

class OtherProgramStoreLock {
public:
    explicit OtherProgramStoreLock(QString storeFile) : m_file(std::move(storeFile)) {}
    ~OtherProgramStoreLock()
    {
        m_shell.kill();
        m_shell.waitForFinished(5000);
    }
    OtherProgramStoreLock(const OtherProgramStoreLock&) = delete;
    OtherProgramStoreLock& operator=(const OtherProgramStoreLock&) = delete;

    // Takes the lock (waiting for a writer under way) and keeps it for `hold` from then on;
    // true once the shell holds it.
    bool hold(std::chrono::milliseconds hold)
    {
        const QString seconds = QString::number(double(hold.count()) / 1000.0, 'f', 3);
        m_shell.start(QStringLiteral("sqlite3"),
                      {m_file, QStringLiteral(".timeout 20000"), QStringLiteral("BEGIN IMMEDIATE;"),
                       QStringLiteral(".shell echo held"), QStringLiteral(".shell sleep ") + seconds,
                       QStringLiteral("ROLLBACK;")});
        if (!m_shell.waitForStarted(10000))
            return false;
        QByteArray said;
        return spinUntil(
                   [&] {
                       said += m_shell.readAllStandardOutput();
                       return said.contains("held") || m_shell.state() == QProcess::NotRunning;
                   },
                   std::chrono::seconds(30))
            && said.contains("held");
    }
    // Waits for the shell to have let the lock go.
    bool waitForRelease(std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        return spinUntil([&] { return m_shell.state() == QProcess::NotRunning; }, limit);
    }
    bool holding() const { return m_shell.state() != QProcess::NotRunning; }
    // Lets the lock go now, as the other program would by ending.
    void release()
    {
        m_shell.kill();
        m_shell.waitForFinished(5000);
    }
    // What the shell said on its error output (for a test's message).
    QString errors() { return QString::fromLocal8Bit(m_shell.readAllStandardError()); }

private:
    QString m_file;
    QProcess m_shell;
};

} // namespace tirn::test
