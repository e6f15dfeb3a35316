#include "base/PassPool.h"

#include <QCoreApplication>

#include <sys/resource.h>
#include <unistd.h>

namespace tirn {

QThreadPool& passPool()
{
    static QThreadPool* const pool = [] {
        auto* passes = new QThreadPool();
        passes->setObjectName(QStringLiteral("tirn-passes"));
        // Passes over one store take turns; a few threads let a sync read while a merge writes.
        passes->setMaxThreadCount(4);
        if (QCoreApplication::instance())
            qAddPostRoutine([] { passPool().waitForDone(); });
        return passes;
    }();
    return *pool;
}

void runBelowTheWindow()
{
    // Far enough below that a busy pass leaves the window nine tenths of a shared processor.
    constexpr int passNiceness = 10;
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    // On Linux the nice value belongs to the thread, named by its id.
    (void)setpriority(PRIO_PROCESS, id_t(gettid()), passNiceness);
}

} // namespace tirn
