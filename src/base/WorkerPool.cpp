#include "base/WorkerPool.h"

#include "base/PassPool.h"

#include <QCoreApplication>
#include <QList>
#include <QThread>

#include <algorithm>
#include <limits>
#include <mutex>

namespace tirn {

namespace {

constexpr int leastThreads = 4;

// Every pool made by `newOwnPool`, for the end of the run. Never destroyed: a pool may be made
// while the process ends.
std::mutex& ownPoolsMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

QList<QThreadPool*>& ownPools()
{
    static auto* pools = new QList<QThreadPool*>;
    return *pools;
}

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
    std::lock_guard lock(ownPoolsMutex());
    ownPools().append(pool);
    return *pool;
}

bool waitForEveryPool(std::chrono::steady_clock::time_point until)
{
    QList<QThreadPool*> pools;
    {
        std::lock_guard lock(ownPoolsMutex());
        pools = ownPools();
    }
    pools.prepend(&passPool());
    pools.prepend(&workerPool());
    const auto left = [until] {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return 0;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        return int(std::min<decltype(ms)>(ms, std::numeric_limits<int>::max()));
    };
    // Twice over: a task of one pool may hand work to another that was already waited for.
    for (int round = 0; round < 2; ++round)
        for (QThreadPool* pool : std::as_const(pools))
            if (!pool->waitForDone(left()))
                return false;
    return true;
}

} // namespace tirn
