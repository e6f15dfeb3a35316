#pragma once

// A small disk of the test's own mounted over a folder (a tmpfs of a few pages), which the program
// fills as a nearly full disk fills: writes are refused once it is full (ENOSPC). Mounting needs
// root; elsewhere the disk is not ready and `problem` says why.
#include "support/Await.h"

#include <QDir>
#include <QProcess>
#include <QString>

namespace tirn::test {

class SmallDisk {
public:
    SmallDisk(const QString& folder, int kilobytes) : m_folder(folder)
    {
        QDir().mkpath(folder);
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=%1k,mode=0700").arg(kilobytes), QStringLiteral("tmpfs"), folder});
        if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
            m_problem = QStringLiteral("a small disk cannot be mounted here (root only): ")
                + QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isReady() const { return m_mounted; }
    const QString& problem() const { return m_problem; }

private:
    QString m_folder;
    QString m_problem;
    bool m_mounted = false;
};

} // namespace tirn::test
