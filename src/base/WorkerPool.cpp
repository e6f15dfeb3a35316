#include "base/WorkerPool.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace tirn {

namespace {

constexpr int leastThreads = 4;

QThreadPool* makePool()
{
    auto* pool = new QThreadPool();
    pool->setObjectName(QStringLiteral("tirn-workers"));
    pool->setMaxThreadCount(std::max(leastThreads, QThread::idealThreadCount()));
    // Like Qt's own pool: the application's end waits for the tasks still running, before
    // the objects they use go away.
    if (QCoreApplication::instance())
        qAddPostRoutine([] { workerPool().waitForDone(); });
    return pool;
}

} // namespace

QThreadPool& workerPool()
{
    // Never deleted: a task still queued at exit must find its pool.
    static QThreadPool* const pool = makePool();
    return *pool;
}

QThreadPool& newOwnPool(const QString& name, int maxThreads)
{
    auto* pool = new QThreadPool();
    pool->setObjectName(name);
    pool->setMaxThreadCount(maxThreads);
    return *pool;
}

} // namespace tirn
