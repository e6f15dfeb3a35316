#pragma once

#include "sync/MirroringEvent.h"
#include "sync/SyncFolder.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <set>

namespace tirn {

class CloudMirrorEngine;
class ModelContainer;

// Mirrors the journaled store file of a container ("tirn-cloudkit.store") through the sync
// folder, and announces each step as a `MirroringEvent` (start, then end) on the main thread.
// Steps: setup at `start`, then an import, then an export when the journal holds changes; an
// export a moment after each save of the container; an import when another device's folder
// changes and at every poll. A step that cannot reach the folder fails (the status never shows
// a sync that is not happening); the same failure again is retried quietly until it changes.
// The steps run one at a time on a worker thread of their own; the main thread only schedules
// them and, after an import, has the main context read again the rows it holds unchanged.
class CloudMirror : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds exportDelay{1000};
        std::chrono::milliseconds pollInterval{30000};
        std::chrono::milliseconds watchDelay{300};
        // How long each save of the mirror's worker stays in its transaction after its first
        // row (0: not at all), so that a short page holds the store as a large one does.
        std::chrono::milliseconds pageHold{0};
    };
    // A run's timing: the defaults, and the page hold TIRN_MIRROR_PAGE_HOLD_MS asks for (a lever
    // for the tests that use the program while a page holds its store).
    static Timing runTiming();

    CloudMirror(ModelContainer& container, SyncFolder folder, QString deviceID, Timing timing,
                QObject* parent = nullptr);
    CloudMirror(ModelContainer& container, SyncFolder folder, QString deviceID, QObject* parent = nullptr);
    // Waits for the step under way (the worker must not outlive the mirror).
    ~CloudMirror() override;

    void start();
    // While paused no step runs; what was asked meanwhile runs once resumed.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    void requestImport();
    void requestExport();
    // What follows an import that brought dictations, usage or their aggregates, as it follows
    // a local save of them: the layers above set it (the totals live there).
    void setStatisticsRefresh(std::function<void(ModelContainer&)> refresh);
    // No step running and none waiting.
    bool isIdle() const;
    // Every save of the store has gone out: the last export found nothing left to send, or
    // sent it all, and no save came since. False before the first export.
    bool hasSentEverything() const;

Q_SIGNALS:
    // Every event, as it is posted to the notification centre.
    void eventChanged(const tirn::MirroringEvent& event);

private:
    enum class Step { setup, import, exportChanges };
    struct Worker;

    void want(Step step);
    void runNext();
    void stepStarted(const MirroringEvent& event);
    void stepEnded(Step step, const MirroringEvent& event, const QStringList& changedTypes, const QStringList& watched);
    void stepSkipped(Step step, bool nothingToSend);
    void announce(const MirroringEvent& event);
    void watch(const QStringList& folders);

    ModelContainer& m_container;
    std::shared_ptr<Worker> m_worker;
    Timing m_timing;
    QTimer m_exportTimer, m_pollTimer, m_watchTimer;
    QFileSystemWatcher m_watcher;
    std::set<Step> m_wanted;
    std::function<void(ModelContainer&)> m_statisticsRefresh;
    bool m_started = false;
    bool m_running = false;
    bool m_paused = false;
    bool m_setUp = false;
    bool m_sentEverything = false;
};

} // namespace tirn
