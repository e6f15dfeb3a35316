#include "base/PassPool.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>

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
    constexpr int passesBelow = 10;
    constexpr int lowest = 19;
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    // On Linux the nice value belongs to the thread, named by its id; the window's thread is the
    // one the process is named by. Below wherever the program was started (`nice -n 10 tirn`).
    errno = 0;
    const int window = getpriority(PRIO_PROCESS, id_t(getpid()));
    if (errno != 0)
        return;
    const id_t self = id_t(gettid());
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, self);
    const int below = std::min(window + passesBelow, lowest);
    if (errno == 0 && now < below)
        (void)setpriority(PRIO_PROCESS, self, below);
}

} // namespace tirn
