#include "base/MemoryRelease.h"

#include "base/WorkerPool.h"

#include <QCoreApplication>
#include <QFuture>
#include <QtConcurrent>

#include <malloc.h>

namespace tirn {

MemoryRelease& MemoryRelease::shared()
{
    // Lives for the whole process, on the main thread.
    static MemoryRelease* const release = new MemoryRelease();
    return *release;
}

MemoryRelease::MemoryRelease()
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietMs);
    connect(&m_quiet, &QTimer::timeout, this, [this] { release(false); });
}

void MemoryRelease::requestSoon()
{
    m_quiet.start();
}

void MemoryRelease::releaseNow()
{
    m_quiet.stop();
    release(true);
}

void MemoryRelease::release(bool wait)
{
    ++m_releases;
    Q_EMIT releasing();
    // Off the main thread: the trim walks every free block of every arena.
    QFuture<void> trimmed = QtConcurrent::run(&workerPool(), [] { malloc_trim(0); });
    if (wait) {
        trimmed.waitForFinished();
        Q_EMIT released();
        return;
    }
    trimmed.then(this, [this] { Q_EMIT released(); });
}

} // namespace tirn
