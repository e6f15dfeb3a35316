#include "core/StatsRefresher.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/PassPool.h"
#include "base/SqliteDatabase.h"
#include "core/StatsSnapshot.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QCoreApplication>

#include <mutex>

namespace tirn {

namespace {

std::mutex hookMutex;

std::function<void()>& workerHook()
{
    static std::function<void()> hook;
    return hook;
}

void runWorkerHook()
{
    std::function<void()> hook;
    {
        std::lock_guard lock(hookMutex);
        hook = workerHook();
    }
    if (hook)
        hook();
}

} // namespace

namespace stats_refresher_testing {
void setWorkerHook(std::function<void()> hook)
{
    std::lock_guard lock(hookMutex);
    workerHook() = std::move(hook);
}
} // namespace stats_refresher_testing

StatsRefresher::StatsRefresher()
{
    // The application's end waits for a run still reading, as it does for the workers' tasks:
    // the process's static objects (the records' descriptions among them) go right after it.
    if (QCoreApplication::instance())
        qAddPostRoutine([] { shared().m_queue.sync([] {}); });
}

StatsRefresher& StatsRefresher::shared()
{
    // Never destroyed: a run may still hand its totals back while the process exits.
    static auto* refresher = new StatsRefresher();
    return *refresher;
}

void StatsRefresher::request(const ModelContainer& container)
{
    m_configurations = container.configurations();
    if (m_running) {
        m_dirty = true;
        return;
    }
    startRun();
}

void StatsRefresher::startRun()
{
    m_running = true;
    m_dirty = false;
    const std::vector<StoreConfiguration> configurations = m_configurations;
    const QDateTime now = Clock::now();
    m_queue.async([this, configurations, now] {
        // The totals of the widget and the tray: nobody waits for them.
        runBelowTheWindow();
        runWorkerHook();
        const std::optional<BackupStats> stats = BackupStats::readStored(configurations, now);
        QMetaObject::invokeMethod(
            this, [this, stats] { finishRun(stats); }, Qt::QueuedConnection);
    });
}

void StatsRefresher::finishRun(const std::optional<BackupStats>& stats)
{
    if (stats)
        StatsSnapshot::apply(*stats);
    if (m_dirty)
        startRun();
    else
        m_running = false;
    Q_EMIT runFinished();
}

} // namespace tirn
