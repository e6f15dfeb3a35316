#pragma once

#include "base/SerialQueue.h"
#include "core/BackupStats.h"
#include "model/store/StoreConfiguration.h"

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

namespace tirn {

class ModelContainer;

// The all-time totals read the whole history, too long a wait for the main thread once it
// is large. A worker reads them over connections of its own (the store is in WAL mode, so
// it reads the last commit while the main thread writes) and hands them back to the main
// thread, which applies them to the widgets' snapshot. A request made during a run folds
// with any other into one more run after it. Main thread.
class StatsRefresher : public QObject {
    Q_OBJECT
public:
    static StatsRefresher& shared();

    // Returns at once; the totals of what the container's files hold by now are applied
    // later (StatsSnapshot::apply).
    void request(const ModelContainer& container);
    bool isIdle() const { return !m_running; }

Q_SIGNALS:
    // A run ended, its totals applied (unless the store could not be read).
    void runFinished();

private:
    StatsRefresher();
    void startRun();
    void finishRun(const std::optional<BackupStats>& stats);

    // A thread of its own: a long read on the shared pool would hold up the window's painting.
    SerialQueue m_queue{"tirn.stats.refresh"};
    std::vector<StoreConfiguration> m_configurations; // those of the latest request
    bool m_running = false;
    bool m_dirty = false;
};

namespace stats_refresher_testing {
// Called on the worker at the start of each run, before the store is read.
void setWorkerHook(std::function<void()> hook);
} // namespace stats_refresher_testing

} // namespace tirn
