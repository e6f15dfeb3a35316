/*
 * Starts shell loops that keep the processors and the disk busy, and kills them when the object
 * goes.
 */
#include "support/SystemLoad.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <thread>

namespace tirn::bench {

SystemLoad::SystemLoad(const QString& folder) : m_file(QDir(folder).filePath(QStringLiteral("system-load.bin")))
{
    const auto start = [this](const QString& script) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        // A process not started within two seconds is dropped, so `processes()` can be lower than
        // the number asked for.
        if (process->waitForStarted(2000))
            m_processes.push_back(std::move(process));
    };
    // `hardware_concurrency` returns 0 when the count is unknown; one loop is started then.
    const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < processors; ++i)
        start(QStringLiteral("while :; do :; done"));
    // 64 MiB at a time, each synced to the disk.
    start(QStringLiteral("while :; do dd if=/dev/zero of='%1' bs=1M count=64 conv=fdatasync 2>/dev/null; done")
              .arg(m_file));
}

SystemLoad::~SystemLoad()
{
    for (const auto& process : m_processes) {
        process->kill();
        process->waitForFinished(2000);
    }
    QFile::remove(m_file);
}

} // namespace tirn::bench
