/*
 * Stores dictations on disk for a later attempt and keeps the in-memory picture of them in step
 * with the folder. An item enters through one of the enqueue methods, which meet in `keep`: audio
 * first, then the JSON description, then the history placeholder, all three under one identifier.
 * `start` must come first for the network watch, and it supplies the model context that
 * placeholders need. Folder scans run on the worker pool and come back through coroutines that
 * check the queue still exists. Pruning and removal go through `removeItemFiles`, which also
 * refreshes the observable state.
 */
#include "dictation/OfflineTranscriptionQueue.h"

#include "ai/AIModelResolver.h"
#include "ai/CategorizationManager.h"
#include "ai/LanguageModelClient.h"
#include "ai/PostProcessMetaParser.h"
#include "ai/PostProcessPrompt.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/Localization.h"
#include "base/Observable.h"
#include "base/WorkerPool.h"
#include "core/DictionaryInjector.h"
#include "core/SharedDefaults.h"
#include "core/StatsSnapshot.h"
#include "dictation/DictationFinisher.h"
#include "dictation/DictationTextSupport.h"
#include "model/Transcription.h"
#include "model/TranscriptionCategory.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContext.h"
#include "platform/NetworkPathMonitor.h"
#include "platform/PlatformLoader.h"
#include "speech/CloudTranscriber.h"
#include "speech/TranscriptionManager.h"
#include "sync/CloudMigrator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QSaveFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include <algorithm>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace tirn {

namespace {

const QString kLogPrefix = QStringLiteral("APP offlineQueue: ");

// The ".json" entries of the folder (exact, case-sensitive extension), in listing order.
QStringList descriptionFiles(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return {};
    QStringList result;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString& name : entries)
        if (QFileInfo(name).suffix() == QStringLiteral("json"))
            result.append(name);
    return result;
}

struct FolderScan {
    int count = 0;
    QSet<QUuid> ids;
};

// Counts by file name alone, without opening anything. A description that cannot be parsed
// therefore still counts: with three ".json" files of which one is broken, the count is 3 while
// `loadPendingItems` returns two items. A name that is not a UUID adds to the count but not to
// `ids`.
FolderScan scanFolder(const QString& folder)
{
    FolderScan scan;
    const QStringList names = descriptionFiles(folder);
    scan.count = int(names.size());
    for (const QString& name : names)
        if (const auto id = PendingMeta::parseUUID(QFileInfo(name).completeBaseName()))
            scan.ids.insert(*id);
    return scan;
}

// Removing a file that may already be gone: a failure is never reported.
void removeQuietly(const QString& path)
{
    QFile::remove(path);
}

} // namespace

OfflineTranscriptionQueue& OfflineTranscriptionQueue::shared()
{
    // Never destroyed: tasks and the monitor's handler may still refer to it at exit.
    static OfflineTranscriptionQueue* queue = new OfflineTranscriptionQueue(
        PlatformLoader::shared().makeNetworkPathMonitor(), CategorizationManager::shared());
    return *queue;
}

// The monitor is only stored here; it begins to watch in `start`, so `isOffline` answers false
// until then.
OfflineTranscriptionQueue::OfflineTranscriptionQueue(std::unique_ptr<NetworkPathMonitor> monitor,
                                                     CategorizationManager& categorization, QObject* parent)
    : QObject(parent), m_monitor(std::move(monitor)), m_categorization(categorization)
{
    m_backOffWake.setSingleShot(true);
    connect(&m_backOffWake, &QTimer::timeout, this, &OfflineTranscriptionQueue::backOffEnded);
}

OfflineTranscriptionQueue::~OfflineTranscriptionQueue() = default;

// The pointer is held weakly, so this turns null by itself once the manager is destroyed.
TranscriptionManager* OfflineTranscriptionQueue::transcriptionManager() const
{
    return m_transcriptionManager;
}

LanguageModelClient* OfflineTranscriptionQueue::claude() const
{
    return m_claude;
}

void OfflineTranscriptionQueue::start(TranscriptionManager* transcriptionManager, LanguageModelClient* claude,
                                      ModelContext* modelContext)
{
    m_transcriptionManager = transcriptionManager;
    m_claude = claude;
    m_modelContext = modelContext;
    reload();
    // A later call replaces the three services above but must not start the monitor a second time;
    // the reload and the request for a pass happen on every call.
    if (!m_started) {
        m_started = true;
        // The handler may outlive the queue: it keeps the snapshot and reaches the queue weakly.
        const std::shared_ptr<NetworkPathSnapshot> snapshot = m_pathSnapshot;
        const QPointer<OfflineTranscriptionQueue> weak(this);
        // Each path is recorded, the unusable ones too, because `isOffline` measures its delay
        // from them. Only a satisfied path asks for a pass, and it does so through the application
        // object's event loop: the weak pointer is then tested on the main thread, where the queue
        // lives.
        m_monitor->start([snapshot, weak](const NetworkPath& path) {
            snapshot->record(path);
            if (path.status != NetworkPath::Status::satisfied)
                return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak] {
                    if (weak)
                        weak->requestDrain();
                },
                Qt::QueuedConnection);
        });
    }
    requestDrain();
}

QString OfflineTranscriptionQueue::pendingFolderURL()
{
    const QString documents = AppPaths::documentsDir();
    const QString folder = QDir(documents).filePath(QStringLiteral("PendingTranscriptions"));
    // Permissions and the backup exclusion are applied only when the folder is created here; an
    // existing folder is returned as it is. The exclusion runs on the worker pool so that the
    // caller does not wait for it.
    if (!QFileInfo::exists(folder)) {
        // The recordings are the user's words: only the user may read them.
        AppPaths::ensureDir(folder, true);
        workerPool().start([folder] { AppPaths::excludeFromBackups(folder); });
    }
    return folder;
}

// Touches no member, which is what lets it run on a worker thread. A file that cannot be opened or
// parsed is skipped without a log line and stays on disk.
std::vector<PendingMeta> OfflineTranscriptionQueue::loadPendingItems(const QString& folder)
{
    std::vector<PendingMeta> items;
    const QStringList names = descriptionFiles(folder);
    for (const QString& name : names) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        auto meta = PendingMeta::fromJson(file.readAll());
        if (!meta)
            continue;
        if (!meta->hasSafeFileNames()) {
            debugLog(kLogPrefix + QStringLiteral("ignored ") + name
                         + QStringLiteral(" (identifier or audio file name unusable; its files are left alone)"),
                     QStringLiteral("FLOW"));
            continue;
        }
        items.push_back(std::move(*meta));
    }
    // `pruneExpiredAndOverflow` relies on this order to find the oldest items at the front. Items
    // with equal dates stay in listing order.
    std::stable_sort(items.begin(), items.end(),
                     [](const PendingMeta& a, const PendingMeta& b) { return a.createdAt < b.createdAt; });
    return items;
}

void OfflineTranscriptionQueue::reload()
{
    const QString folder = pendingFolderURL();
    // With two calls in a row taking generations 5 and 6, the scan of 5 finds 6 on its return and
    // leaves the state untouched, whichever scan ends first.
    const quint64 generation = ++m_reloadGeneration;
    // The lambda captures nothing and takes its values as parameters: parameters are copied into
    // the coroutine's frame, whereas captures would die with the temporary lambda at the first
    // suspension.
    [](QPointer<OfflineTranscriptionQueue> self, QString folder, quint64 generation) -> QCoro::Task<> {
        QFuture<FolderScan> scanning = QtConcurrent::run(&workerPool(), scanFolder, folder);
        const FolderScan scan = co_await scanning;
        if (!self || generation != self->m_reloadGeneration)
            co_return;
        self->setPendingCount(scan.count);
        self->setPendingItemIDs(scan.ids);
    }(QPointer<OfflineTranscriptionQueue>(this), folder, generation);
}

std::shared_ptr<Transcription> OfflineTranscriptionQueue::fetchTranscription(const QUuid& id, ModelContext& context)
{
    return context.fetchByID<Transcription>(id);
}

// Copies the mode's settings by value, with the language model's provider and model resolved
// rather than read from the mode. The identifiers, audio name, creation date and reason stay unset
// until `keep` fills them.
PendingMeta OfflineTranscriptionQueue::describe(const TranscriptionMode& mode, const QString& prompt, double duration)
{
    PendingMeta meta;
    meta.modeName = mode.name;
    meta.provider = transcription_provider::rawValue(mode.transcriptionProvider());
    meta.model = mode.transcriptionModel;
    meta.language = mode.language;
    meta.enableAI = mode.enableAIEnhancement;
    meta.aiProvider = ai_provider::rawValue(AIModelResolver::provider(mode));
    meta.aiModel = AIModelResolver::model(mode);
    meta.sendsDictionaryBias = mode.sendsDictionaryBias;
    meta.appliesDictionaryReplacements = mode.appliesDictionaryReplacements;
    meta.prompt = prompt;
    meta.duration = duration;
    return meta;
}

bool OfflineTranscriptionQueue::enqueue(const QString& audioFile, const TranscriptionMode& mode, const QString& prompt,
                                        bool failed, double duration, const std::optional<Failure>& cause)
{
    if (cause)
        return enqueueDescribed(audioFile, describe(mode, prompt, duration), failed, *cause);
    // Without a cause there is no vendor to name, so `failed` alone picks the kind of wait, and
    // the failure counts as transient.
    const PendingWait wait(failed ? PendingWait::Kind::engine : PendingWait::Kind::network);
    return keep(audioFile, describe(mode, prompt, duration), failed, wait, OfflineRetryPolicy::Failure::transient(),
                false);
}

bool OfflineTranscriptionQueue::enqueueDescribed(const QString& audioFile, PendingMeta meta, bool failed,
                                                 const Failure& cause)
{
    return keep(audioFile, std::move(meta), failed, PendingWait::after(cause, !failed),
                OfflineRetryPolicy::classify(cause), false);
}

// Passing `failed` as true records the reason as "failed" and keeps the item out of the immediate
// pass that `keep` requests for offline dictations.
bool OfflineTranscriptionQueue::enqueueInterrupted(const QString& audioFile, PendingMeta meta, const PendingWait& wait)
{
    return keep(audioFile, std::move(meta), true, wait, OfflineRetryPolicy::Failure::transient(), true);
}

// The description is written only after the audio is in place, since `loadPendingItems` finds
// items by their descriptions: one that named a file not yet there could be picked up too early.
// Returns false only before the description is committed; from then on the dictation counts as
// kept.
bool OfflineTranscriptionQueue::keep(const QString& audioFile, PendingMeta meta, bool failed, const PendingWait& wait,
                                     const OfflineRetryPolicy::Failure& failure, bool moveAudio)
{
    // Runs after this call has returned, so it sees the new item.
    launchDetached(this, [this] { return pruneExpiredAndOverflow(); });

    // One fresh UUID serves as item id, audio base name and record id, which is how the folder,
    // `pendingItemIDs` and the history refer to the same dictation. The extension comes from the
    // source in lower case: "take.FLAC" gives "<uuid>.flac", and a name without one gives
    // "<uuid>.wav".
    const QString identifier = PendingMeta::uuidText(QUuid::createUuid());
    QString extension = QFileInfo(audioFile).suffix().toLower();
    if (extension.isEmpty())
        extension = QStringLiteral("wav");
    const QString audioName = identifier + QLatin1Char('.') + extension;
    const QDir folder(pendingFolderURL());
    const QString audioCopy = folder.filePath(audioName);
    // When the move falls back to a copy, the source stays where it is until the description is
    // committed, so a failure before that still leaves the caller its recording.
    const bool placed = moveAudio ? (QFile::rename(audioFile, audioCopy) || QFile::copy(audioFile, audioCopy))
                                  : QFile::copy(audioFile, audioCopy);
    if (!placed)
        return false;

    const QDateTime now = Clock::now();
    const double duration = meta.duration;
    meta.id = identifier;
    meta.audioFile = audioName;
    meta.transcriptionID = identifier;
    // Seconds since 1970 with the milliseconds as a fraction, so 1500 ms becomes 1.5; pruning
    // compares it with `Clock::nowSince1970()` in the same unit.
    meta.createdAt = double(now.toMSecsSinceEpoch()) / 1000.0;
    meta.reason = failed ? QStringLiteral("failed") : QStringLiteral("offline");
    // Must precede `toJson`: the same bytes go into the file and into the placeholder, and both
    // have to carry the reason for the wait.
    wait.writeTo(meta);
    const QByteArray json = meta.toJson();

    // QSaveFile replaces the target only on commit, so a scan on a worker thread never reads a
    // half-written description.
    QSaveFile description(folder.filePath(meta.jsonFileName()));
    if (!description.open(QIODevice::WriteOnly) || description.write(json) != json.size() || !description.commit()) {
        // Undoes the placement. A moved recording goes back to its old path first; the removal
        // after it clears a copy, and finds nothing when the move back succeeded.
        if (moveAudio && !QFileInfo::exists(audioFile))
            QFile::rename(audioCopy, audioFile);
        removeQuietly(audioCopy);
        return false;
    }
    if (moveAudio)
        removeQuietly(audioFile);

    // Without a model context the dictation is still kept, by its two files alone, and has no
    // placeholder in the history.
    if (m_modelContext) {
        auto record = std::make_shared<Transcription>(QString(), duration, meta.modeName, meta.provider, meta.model,
                                                      false, false);
        record->id = QUuid::fromString(identifier);
        record->offlinePendingAt = now;
        if (failed)
            record->fallbackTranscriptionModelUsed = QStringLiteral("failed");
        else
            record->wasMadeOffline = true;
        record->pendingRetryMetaJSON = QString::fromUtf8(json);
        // Audio is attached only once the cloud migration flag is set. An empty file, or one above
        // 31457280 bytes, leaves the placeholder without audio; the item itself is kept all the
        // same.
        if (SharedDefaults::boolean(SharedDefaultsKey::cloudKitMigrated).value_or(false)) {
            const qint64 size = QFileInfo(audioCopy).size();
            QFile audio(audioCopy);
            if (size > 0 && size <= maxAttachedAudioBytes && audio.open(QIODevice::ReadOnly)) {
                QByteArray bytes = audio.readAll();
                // A short read is discarded, so the record never carries truncated audio.
                if (bytes.size() == size)
                    record->audioData = std::move(bytes);
            }
        }
        m_modelContext->insert(record);
        (void)m_modelContext->save();
    }

    // Announces the item at once instead of waiting for the background scan. The change is made on
    // a copy so that the setter can compare it with the current set; the count follows with
    // `reload`.
    QSet<QUuid> ids = m_pendingItemIDs;
    ids.insert(QUuid::fromString(identifier));
    setPendingItemIDs(ids);
    if (wait.kind() == PendingWait::Kind::missingKey) {
        // Saving the key sends it: nothing else would before the next pass.
        const std::optional<TranscriptionProvider> provider = transcription_provider::fromRawValue(meta.provider);
        // A provider text that matches no known provider, or a provider without a keyring entry,
        // gives no key to wait for. The item is still shown as blocked under the vendor's name.
        if (const auto key = provider ? cloud_transcription::keychainKey(*provider) : std::nullopt)
            m_waitingForKey.insert(identifier, *key);
        setBlockedByMissingKey(QUuid::fromString(identifier), wait.vendor());
    }
    reload();
    debugLog(kLogPrefix + QStringLiteral("enqueued ") + identifier + QStringLiteral(" (") + meta.provider
                 + QLatin1Char('/') + meta.model + QLatin1Char(')'),
             QStringLiteral("FLOW"));

    // The network is already up, so no path change may come to trigger a pass. While one runs, a
    // new `drain` would return at once, hence the flag instead of a request.
    if (!failed && m_monitor->currentPath().status == NetworkPath::Status::satisfied) {
        if (m_isProcessing)
            m_rerunAfterDrain = true;
        else
            requestDrain();
    }
    // The history and the message promise a new try once a vendor's failure has had its
    // back-off: a pass comes then, as after a failed attempt.
    if (failed && wait.kind() != PendingWait::Kind::network && !wait.waitsForTheUser())
        retryAfterBackOff(identifier, failure);
    return true;
}

QCoro::Task<> OfflineTranscriptionQueue::pruneExpiredAndOverflow()
{
    const QString folder = pendingFolderURL();
    const QPointer<OfflineTranscriptionQueue> self(this);
    QFuture<std::vector<PendingMeta>> loading =
        QtConcurrent::run(&workerPool(), &OfflineTranscriptionQueue::loadPendingItems, folder);
    std::vector<PendingMeta> items = co_await loading;
    // The queue may have gone (the end of the run) while its folder was read.
    if (!self)
        co_return;
    const double now = Clock::nowSince1970();
    // Done already, their files waiting for the record's write: they no longer count.
    std::erase_if(items, [this](const PendingMeta& item) { return m_awaitingWrite.contains(item.id); });

    std::vector<PendingMeta> kept;
    std::vector<PendingMeta> dropped;
    // An item exactly 2592000 seconds old is still kept. Both lists stay oldest first, because the
    // items arrive sorted.
    for (PendingMeta& item : items)
        (now - item.createdAt <= maxPendingAge ? kept : dropped).push_back(std::move(item));
    // With 103 items left, the excess is 3 and the three at the front, the oldest, move to
    // `dropped`. The erase then clears the moved-from entries.
    if (kept.size() > size_t(maxPendingItems)) {
        const auto excess = std::ptrdiff_t(kept.size()) - maxPendingItems;
        dropped.insert(dropped.end(), std::make_move_iterator(kept.begin()),
                       std::make_move_iterator(kept.begin() + excess));
        kept.erase(kept.begin(), kept.begin() + excess);
    }
    for (const PendingMeta& item : dropped)
        dropItem(item);
}

void OfflineTranscriptionQueue::dropItem(const PendingMeta& item)
{
    removeItemFiles(item);
    deleteWaitingRecord(item.recordID(), m_modelContext);
}

// Deletes only a record that still waits for its text. One completed meanwhile holds a finished
// dictation and stays in the history.
void OfflineTranscriptionQueue::deleteWaitingRecord(const std::optional<QUuid>& recordID, ModelContext* modelContext)
{
    if (!modelContext || !recordID)
        return;
    const auto record = fetchTranscription(*recordID, *modelContext);
    if (!record || !record->isOfflinePending())
        return;
    modelContext->remove(record);
    (void)modelContext->save();
}

void OfflineTranscriptionQueue::removeItemFiles(const PendingMeta& item)
{
    // The names come from a file on disk and are joined to the folder's path, so a name that led
    // outside it would delete something else. On refusal the in-memory state is left alone too.
    if (!item.hasSafeFileNames()) {
        debugLog(kLogPrefix + QStringLiteral("refused to remove the files of an item with unusable names"),
                 QStringLiteral("FLOW"));
        return;
    }
    const QDir folder(pendingFolderURL());
    removeQuietly(folder.filePath(item.audioFile));
    removeQuietly(folder.filePath(item.jsonFileName()));
    m_retryDueAt.remove(item.id);
    if (const auto id = PendingMeta::parseUUID(item.id); id && m_pendingItemIDs.contains(*id)) {
        QSet<QUuid> ids = m_pendingItemIDs;
        ids.remove(*id);
        setPendingItemIDs(ids);
    }
    reload();
}

bool OfflineTranscriptionQueue::isOffline() const
{
    if (!m_started)
        return false;
    const NetworkPath::Status status = m_monitor->currentPath().status;
    // The status says what holds now, the snapshot since when. Unusable for 1500 ms is below the
    // 2000 ms limit and counts as online; from 2000 ms on it counts as offline.
    const std::optional<QDateTime> since = m_pathSnapshot->unsatisfiedSince();
    const QDateTime now = Clock::now();
    return status == NetworkPath::Status::unsatisfied && since
        && since->msecsTo(now) >= qint64(offlineAfterSeconds * 1000);
}

QString OfflineTranscriptionQueue::networkDescription() const
{
    if (!m_started)
        return QStringLiteral("moniteur non démarré");
    return m_pathSnapshot->describe(m_monitor->currentPath());
}

using Self = OfflineTranscriptionQueue;
void Self::setPendingCount(int count)
{
    setIfChanged(this, m_pendingCount, count, &Self::pendingCountChanged);
}
void Self::setPendingItemIDs(const QSet<QUuid>& ids)
{
    setIfChanged(this, m_pendingItemIDs, ids, &Self::pendingItemIDsChanged);
}

// Leaves early when the set already agrees, so `processingIDsChanged` is emitted only for a real
// change.
void OfflineTranscriptionQueue::setProcessing(const QUuid& id, bool processing)
{
    if (m_processingIDs.contains(id) == processing)
        return;
    if (processing)
        m_processingIDs.insert(id);
    else
        m_processingIDs.remove(id);
    Q_EMIT processingIDsChanged();
}

// An empty `provider` lifts the block. Setting the same provider again emits nothing, while a
// different one replaces the entry and is announced.
void OfflineTranscriptionQueue::setBlockedByMissingKey(const QUuid& id, const std::optional<QString>& provider)
{
    const auto it = m_blockedByMissingKey.constFind(id);
    if (provider) {
        if (it != m_blockedByMissingKey.constEnd() && *it == *provider)
            return;
        m_blockedByMissingKey.insert(id, *provider);
    } else {
        if (it == m_blockedByMissingKey.constEnd())
            return;
        m_blockedByMissingKey.remove(id);
    }
    Q_EMIT blockedByMissingKeyChanged();
}

} // namespace tirn
