/*
 * Starts shell loops that never end by themselves, so the destructor has to kill them.
 */
#include "support/BusyLoops.h"

#include "support/ProbeLaunch.h"

#include <QProcess>

namespace tirn::bench {

BusyLoops::BusyLoops(int count, int cpu)
{
    for (int i = 0; i < count; ++i) {
        auto loop = std::make_unique<QProcess>();
        runOnProcessor(*loop, cpu);
        loop->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        // A loop that fails to start is dropped here, so running() may be below count.
        if (loop->waitForStarted(2000))
            m_loops.push_back(std::move(loop));
    }
}

BusyLoops::~BusyLoops()
{
    for (const auto& loop : m_loops) {
        loop->kill();
        loop->waitForFinished(2000);
    }
}

} // namespace tirn::bench
