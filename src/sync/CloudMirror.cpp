#include "sync/CloudMirror.h"

#include "base/Clock.h"
#include "base/NotificationCenter.h"
#include "base/ProcessLog.h"
#include "base/SerialQueue.h"
#include "model/journal/UserWriteReplayRule.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "model/store/StoreWriter.h"
#include "sync/CloudMirrorEngine.h"
#include "sync/DeletionRule.h"

#include <QHash>
#include <QVariant>

#include <algorithm>

namespace tirn {

namespace {

QString stepName(int kind)
{
    switch (kind) {
    case MirroringEvent::setup:
        return QStringLiteral("setup");
    case MirroringEvent::import:
        return QStringLiteral("import");
    default:
        return QStringLiteral("export");
    }
}

// The store file the mirror carries: the container's cloud configuration, else its first
// journaled one.
StoreConfiguration mirroredStore(const ModelContainer& container)
{
    const auto& configurations = container.configurations();
    for (const auto& c : configurations) {
        if (c.name == QLatin1String(ModelStore::cloudConfigurationName))
            return c;
    }
    for (const auto& c : configurations) {
        if (c.journal)
            return c;
    }
    return configurations.empty() ? StoreConfiguration{} : configurations.front();
}

} // namespace

CloudMirror::Timing CloudMirror::runTiming()
{
    Timing timing;
    bool isNumber = false;
    const int hold = qEnvironmentVariableIntValue("TIRN_MIRROR_PAGE_HOLD_MS", &isNumber);
    if (isNumber && hold > 0 && hold <= 60000)
        timing.pageHold = std::chrono::milliseconds(hold);
    return timing;
}

struct CloudMirror::Worker {
    SerialQueue queue{"tirn.cloud.mirror"};
    std::unique_ptr<CloudMirrorEngine> engine;
    // By step: the folder failure last announced, retried quietly while it stays the same.
    QHash<int, QString> quietFailure;
};

CloudMirror::CloudMirror(ModelContainer& container, SyncFolder folder, QString deviceID, QObject* parent)
    : CloudMirror(container, std::move(folder), std::move(deviceID), Timing{}, parent)
{
}

CloudMirror::CloudMirror(ModelContainer& container, SyncFolder folder, QString deviceID, Timing timing, QObject* parent)
    : QObject(parent), m_container(container), m_worker(std::make_shared<Worker>()), m_timing(timing)
{
    // A write of the user's replayed into the store counts against a deletion as this mirror does.
    UserWriteReplayRule::setEditCount(&DeletionRule::editedHereAt);
    StoreConfiguration store = mirroredStore(container);
    store.journal.reset();
    Worker* worker = m_worker.get();
    // The engine's connection belongs to the worker's thread: it is opened there.
    worker->queue.async([worker, store, folder, deviceID, hold = m_timing.pageHold] {
        worker->engine = std::make_unique<CloudMirrorEngine>(store, folder, deviceID);
        StoreWriter::holdSavesOfThisThread(hold);
    });

    m_exportTimer.setSingleShot(true);
    m_exportTimer.setInterval(m_timing.exportDelay);
    connect(&m_exportTimer, &QTimer::timeout, this, &CloudMirror::requestExport);
    m_pollTimer.setInterval(m_timing.pollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] {
        want(Step::import);
        want(Step::exportChanges);
    });
    m_watchTimer.setSingleShot(true);
    m_watchTimer.setInterval(m_timing.watchDelay);
    connect(&m_watchTimer, &QTimer::timeout, this, &CloudMirror::requestImport);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!m_watchTimer.isActive())
            m_watchTimer.start();
    });
    // Saves keep coming while the user types: the export follows the first of them, once.
    connect(&container, &ModelContainer::didSave, this, [this] {
        m_sentEverything = false;
        if (m_started && !m_exportTimer.isActive())
            m_exportTimer.start();
    });
}

CloudMirror::~CloudMirror()
{
    Worker* worker = m_worker.get();
    worker->queue.sync([worker] { worker->engine.reset(); });
}

void CloudMirror::start()
{
    if (m_started)
        return;
    m_started = true;
    m_pollTimer.start();
    m_wanted.insert(Step::import);
    m_wanted.insert(Step::exportChanges);
    runNext();
}

void CloudMirror::setPaused(bool paused)
{
    m_paused = paused;
    runNext();
}

void CloudMirror::requestImport()
{
    want(Step::import);
}

void CloudMirror::requestExport()
{
    want(Step::exportChanges);
}

void CloudMirror::setStatisticsRefresh(std::function<void(ModelContainer&)> refresh)
{
    m_statisticsRefresh = std::move(refresh);
}

bool CloudMirror::isIdle() const
{
    return !m_running && (m_wanted.empty() || m_paused);
}

bool CloudMirror::hasSentEverything() const
{
    return m_sentEverything && !m_exportTimer.isActive() && !m_wanted.count(Step::exportChanges);
}

void CloudMirror::want(Step step)
{
    m_wanted.insert(step);
    runNext();
}

void CloudMirror::runNext()
{
    if (!m_started || m_paused || m_running || m_wanted.empty())
        return;
    const Step step = !m_setUp ? Step::setup : m_wanted.count(Step::import) ? Step::import : Step::exportChanges;
    m_wanted.erase(step);
    m_running = true;
    if (step == Step::exportChanges)
        m_sentEverything = false;
    const int kind = step == Step::setup ? MirroringEvent::setup
        : step == Step::import           ? MirroringEvent::import
                                         : MirroringEvent::exportChanges;
    Worker* worker = m_worker.get();
    // `this` outlives every call posted here: the destructor waits for the queue.
    worker->queue.async([worker, step, kind, self = this] {
        CloudMirrorEngine& engine = *worker->engine;
        const auto skip = [self, step](bool nothingToSend) {
            QMetaObject::invokeMethod(
                self, [self, step, nothingToSend] { self->stepSkipped(step, nothingToSend); }, Qt::QueuedConnection);
        };
        if (step == Step::exportChanges && !engine.hasPendingExport())
            return skip(true);
        if (const auto failure = engine.folderError();
            failure && worker->quietFailure.value(kind) == failure->localizedDescription)
            return skip(false);

        MirroringEvent event;
        event.identifier = QUuid::createUuid();
        event.type = kind;
        event.startDate = Clock::now();
        QMetaObject::invokeMethod(
            self, [self, event] { self->stepStarted(event); }, Qt::QueuedConnection);

        const CloudMirrorEngine::Outcome outcome = step == Step::setup ? engine.setUp()
            : step == Step::import                                     ? engine.importChanges()
                                                                       : engine.exportChanges();
        event.endDate = Clock::now();
        event.succeeded = !outcome.error;
        event.error = outcome.error;
        if (outcome.error && engine.folderError())
            worker->quietFailure.insert(kind, outcome.error->localizedDescription);
        else
            worker->quietFailure.remove(kind);
        if (const auto& e = outcome.error) {
            const QString code = e->isCloudError ? QStringLiteral("CKError %1").arg(e->code) : QStringLiteral("store");
            ProcessLog::write(
                ProcessLog::cloudSubsystem, stepName(kind), ProcessLog::Level::error,
                QStringLiteral("CloudKit %1 failed (%2): %3").arg(stepName(kind), code, e->localizedDescription));
        }
        QMetaObject::invokeMethod(
            self,
            [self, step, event, changed = outcome.changedTypes, watched = outcome.watchedFolders,
             more = outcome.moreToImport] {
                if (more)
                    self->m_wanted.insert(Step::import);
                self->stepEnded(step, event, changed, watched);
            },
            Qt::QueuedConnection);
    });
}

void CloudMirror::stepStarted(const MirroringEvent& event)
{
    announce(event);
}

void CloudMirror::stepEnded(Step step, const MirroringEvent& event, const QStringList& changedTypes,
                            const QStringList& watched)
{
    m_running = false;
    if (step == Step::exportChanges)
        m_sentEverything = event.succeeded;
    if (step == Step::setup) {
        m_setUp = event.succeeded;
        // Nothing else runs on a folder that is not there; the next poll tries again.
        if (!m_setUp)
            m_wanted.clear();
    }
    if (step == Step::import && !changedTypes.isEmpty()) {
        (void)m_container.mainContext().refreshUnchanged(changedTypes);
        m_container.announceSave(changedTypes);
        const bool countedChanged = std::any_of(changedTypes.begin(), changedTypes.end(), [](const QString& type) {
            return ModelStore::countedTypeNames().contains(type);
        });
        if (countedChanged && m_statisticsRefresh)
            m_statisticsRefresh(m_container);
    }
    if (!watched.isEmpty())
        watch(watched);
    announce(event);
    runNext();
}

void CloudMirror::stepSkipped(Step step, bool nothingToSend)
{
    m_running = false;
    if (step == Step::exportChanges)
        m_sentEverything = nothingToSend;
    if (step == Step::setup)
        m_wanted.clear();
    runNext();
}

void CloudMirror::announce(const MirroringEvent& event)
{
    Q_EMIT eventChanged(event);
    NotificationCenter::instance().post(MirroringEvent::notificationName,
                                        {{MirroringEvent::payloadKey, QVariant::fromValue(event)}});
}

void CloudMirror::watch(const QStringList& folders)
{
    const QStringList current = m_watcher.directories();
    QStringList gone;
    for (const QString& path : current) {
        if (!folders.contains(path))
            gone << path;
    }
    if (!gone.isEmpty())
        m_watcher.removePaths(gone);
    QStringList added;
    for (const QString& path : folders) {
        if (!current.contains(path))
            added << path;
    }
    if (!added.isEmpty())
        m_watcher.addPaths(added);
}

} // namespace tirn
