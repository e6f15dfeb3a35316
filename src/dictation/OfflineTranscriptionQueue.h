#pragma once

#include "base/Expected.h"
#include "base/Failure.h"
#include "base/KeychainKey.h"
#include "dictation/NetworkPathSnapshot.h"
#include "dictation/OfflineRetryPolicy.h"
#include "dictation/PendingMeta.h"
#include "dictation/PendingWait.h"
#include "platform/NetworkPathMonitor.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tirn {

class CategorizationManager;
class LanguageModelClient;
struct DictationTextSupport;
class ModelContext;
class SecretsVault;
class Transcription;
class TranscriptionManager;
class TranscriptionMode;

// Keeps the dictations whose transcription failed, each as an audio copy and a JSON
// description in the "PendingTranscriptions" folder plus a placeholder record in the
// history, and runs them again later (a "drain" pass) at launch, whenever the network comes
// back, after an offline dictation while the network is up, and once a vendor's failure has
// had its back-off (one the dictation was kept after, or a pass's own). It also tells the
// transcription service whether the machine counts as offline. Main thread, except
// `isNetworkError` and `loadPendingItems`.
class OfflineTranscriptionQueue : public QObject {
    Q_OBJECT
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)
public:
    using PendingMeta = tirn::PendingMeta;

    static constexpr int maxPendingItems = 100;
    static constexpr double maxPendingAge = 2592000; // 30 days, in seconds
    // The most audio a placeholder carries for the cloud store.
    static constexpr qint64 maxAttachedAudioBytes = 31457280;
    static constexpr double offlineAfterSeconds = 2.0;

    // The application's queue, watching the network through the session's platform layer and
    // classifying with the application's categorisation; the one place this class reaches
    // process-wide instances.
    static OfflineTranscriptionQueue& shared();
    // `categorization` (not owned, outlives the queue) looks at a dictation run again that came
    // back without a category.
    OfflineTranscriptionQueue(std::unique_ptr<NetworkPathMonitor> monitor, CategorizationManager& categorization,
                              QObject* parent = nullptr);
    ~OfflineTranscriptionQueue() override;

    // Observable state.
    int pendingCount() const { return m_pendingCount; }
    QSet<QUuid> pendingItemIDs() const { return m_pendingItemIDs; }
    QSet<QUuid> processingIDs() const { return m_processingIDs; }
    // Record identifier → the provider whose API key the item waits for.
    QMap<QUuid, QString> blockedByMissingKey() const { return m_blockedByMissingKey; }

    bool isProcessing() const { return m_isProcessing; }
    bool isStarted() const { return m_started; }
    bool rerunAfterDrain() const { return m_rerunAfterDrain; }
    // Item id → earliest time of the next attempt.
    QHash<QString, QDateTime> retryNotBefore() const { return m_retryNotBefore; }
    // When the next pass comes on its own, at the end of the earliest back-off still ahead (of a
    // failed attempt, or of a failure the dictation was kept after); nothing when no dictation
    // backs off.
    std::optional<QDateTime> nextRetryAt() const { return m_nextRetryAt; }
    // How often a pending back-off's end is checked against the clock, which a suspend or a
    // change of the time moves apart from the timers.
    static constexpr int backOffCheckMs = 2000;
    TranscriptionManager* transcriptionManager() const;
    LanguageModelClient* claude() const;
    ModelContext* modelContext() const { return m_modelContext; }

    // Called once at launch (a later call replaces the services): reloads, starts the
    // network watch the first time (its handler runs on the monitor's thread), and asks for a
    // pass.
    void start(TranscriptionManager* transcriptionManager, LanguageModelClient* claude, ModelContext* modelContext);

    // Keeps a dictation whose transcription failed: `failed` for any failure but a network
    // one; `cause`, the failure, says why it waits (a refused vendor, a missing key…). False
    // when nothing could be kept; the caller then shows the transcription error.
    // Copies the audio and writes its description (disk), saves the placeholder (SQLite).
    bool enqueue(const QString& audioFile, const TranscriptionMode& mode, const QString& prompt, bool failed,
                 double duration, const std::optional<Failure>& cause = std::nullopt);
    // The same for a dictation described already (`describe`, plus what its road adds: the note
    // a dictation into a note goes into).
    bool enqueueDescribed(const QString& audioFile, PendingMeta meta, bool failed, const Failure& cause);
    // Keeps a whole recording that a run left behind when it ended in the middle of its
    // dictation (a crash, a kill), or one cut short (`wait`: why): the file moves into the
    // queue's folder, and the dictation waits for the user's "Relancer". `meta` describes it as
    // `describe` does (its identifiers, dates and reasons are set here). False when nothing could
    // be kept; the file then stays. Disk, SQLite.
    bool enqueueInterrupted(const QString& audioFile, PendingMeta meta,
                            const PendingWait& wait = PendingWait(PendingWait::Kind::interrupted));
    // The description of a dictation in `mode`, for `enqueue` and `enqueueInterrupted`.
    static PendingMeta describe(const TranscriptionMode& mode, const QString& prompt, double duration);

    // Runs the waiting dictation of this record now, at the head of a pass (the next one when
    // a pass runs): its back-off is ignored, and a dictation whose vendor the user refused is
    // sent only this way, after the vendor's consent is asked again.
    void relaunch(const QUuid& recordID);
    // Whether a relaunch of the record is asked for and not yet tried.
    bool isRelaunchRequested(const QUuid& recordID) const { return m_relaunchRequested.contains(recordID); }

    // Follows the keys saved in `vault` (which must outlive the queue): a dictation that
    // waits for a vendor's key is tried again as soon as that key is saved.
    void watchKeys(SecretsVault& vault);
    // Keys just saved or found: the dictations waiting for one of them lose their back-off
    // and a pass is asked for.
    void keysAdded(const QSet<KeychainKey>& keys);

    // Recounts the folder in the background; returns at once. Only the latest count is kept:
    // a count that ends after a newer one was asked for is dropped, so a scan that began
    // before an item was added or removed never brings back the folder as it was.
    void reload();
    // The queue's folder, created when missing (disk).
    static QString pendingFolderURL();
    // Every readable description of `folder`, oldest first; descriptions whose file names
    // would leave the folder are logged and left out. Any thread; reads the disk.
    static std::vector<PendingMeta> loadPendingItems(const QString& folder);
    // Drops the items older than 30 days, then all but the 100 newest, with their
    // still-waiting placeholders (disk, SQLite). Only `enqueue` schedules it.
    QCoro::Task<> pruneExpiredAndOverflow();
    static std::shared_ptr<Transcription> fetchTranscription(const QUuid& id, ModelContext& context);

    // Failures that mean "no network": the item waits for the network instead of backing off.
    static bool isNetworkError(const Failure& failure);

    // One pass over the items, oldest first. Returns at once while a pass runs, before
    // `start`, or while the store moves to the cloud store. Reaches the speech and
    // language-model vendors (network), the keyring (D-Bus), the folder and the store (disk).
    QCoro::Task<> drain();

    enum class Outcome { done, kept, stop };
    QCoro::Task<Outcome> processItem(PendingMeta item, TranscriptionManager* transcriptionManager,
                                     ModelContext* modelContext, std::shared_ptr<const DictationTextSupport> support);
    // Removes the item's two files (disk; only for safe names) and its identifier from `pendingItemIDs`,
    // then recounts the folder.
    void removeItemFiles(const PendingMeta& item);

    // True once the network has been unusable for at least 2 s; false before `start`.
    bool isOffline() const;
    // One line about the current network for the logs.
    QString networkDescription() const;

Q_SIGNALS:
    void pendingCountChanged(int pendingCount);
    void pendingItemIDsChanged();
    void processingIDsChanged();
    void blockedByMissingKeyChanged();
    // A relaunch was asked for or has been tried.
    void relaunchRequestsChanged();
    // A pass ended (also one that found nothing to do).
    void drainFinished();
    // A pass transcribed a kept dictation: its record now holds `text` (or the record was
    // completed meanwhile by other means and holds that).
    void dictationTranscribed(const QUuid& recordID, const QString& text);

private:
    // What both ways in share: the audio copied (or moved) into the folder, its description,
    // the placeholder in the history, and for a vendor's `failure` its back-off.
    bool keep(const QString& audioFile, PendingMeta meta, bool failed, const PendingWait& wait,
              const OfflineRetryPolicy::Failure& failure, bool moveAudio);
    // A pass comes for the item once the back-off its failure calls for has passed.
    void retryAfterBackOff(const QString& itemID, const OfflineRetryPolicy::Failure& failure);
    // A new main-thread task running one pass.
    void requestDrain();
    // Wakes at the end of the earliest back-off that lies ahead of now (or forgets it when none
    // does), and then asks for a pass.
    void scheduleBackOffEnd();
    void backOffEnded();
    // What the retry policy does when an attempt failed.
    Outcome applyRetryPolicy(const PendingMeta& item, const Failure& error, ModelContext* modelContext);
    // The record the attempt wrote into or found done meanwhile (none when it made none).
    QCoro::Task<Expected<std::shared_ptr<Transcription>, Failure>> runPipeline(
        PendingMeta item, QString audioFile, std::optional<QUuid> recordID, TranscriptionManager* transcriptionManager,
        ModelContext* modelContext, std::shared_ptr<const DictationTextSupport> support);
    // The item is done: its files go once `record` (none: nothing to wait for) is in the store's
    // files, not while a save the container holds, or one that failed, keeps it in `context`
    // alone, where a kill would lose it with them. Until then no pass runs the item again.
    void removeItemFilesOnceWritten(const PendingMeta& item, const std::shared_ptr<Transcription>& record,
                                    ModelContext& context);
    void dropItem(const PendingMeta& item);
    void deleteWaitingRecord(const std::optional<QUuid>& recordID, ModelContext* modelContext);
    // Keeps why the item waits in its description and its placeholder's copy, when it changed
    // (disk, SQLite); follows the items that wait for a key.
    void rememberWait(const PendingMeta& item, const PendingWait& wait, ModelContext* modelContext);

    void setPendingCount(int count);
    void setPendingItemIDs(const QSet<QUuid>& ids);
    void setProcessing(const QUuid& id, bool processing);
    void setBlockedByMissingKey(const QUuid& id, const std::optional<QString>& provider);

    int m_pendingCount = 0;
    quint64 m_reloadGeneration = 0;
    QSet<QUuid> m_pendingItemIDs;
    QSet<QUuid> m_processingIDs;
    QPointer<TranscriptionManager> m_transcriptionManager;
    QPointer<LanguageModelClient> m_claude;
    ModelContext* m_modelContext = nullptr;
    std::unique_ptr<NetworkPathMonitor> m_monitor;
    CategorizationManager& m_categorization;
    bool m_isProcessing = false;
    bool m_started = false;
    bool m_rerunAfterDrain = false;
    QHash<QString, QDateTime> m_retryNotBefore;
    // Item id → when a dictation kept after its vendor failed on the dictation road is tried
    // again on its own; a pass that comes sooner (the network back, a key saved) tries it then.
    QHash<QString, QDateTime> m_retryDueAt;
    std::optional<QDateTime> m_nextRetryAt;
    QTimer m_backOffWake;
    QHash<QString, OfflineRetryPolicy::Failure> m_lastLoggedFailure;
    QMap<QUuid, QString> m_blockedByMissingKey;
    // Item id → the key its last attempt missed.
    QHash<QString, KeychainKey> m_waitingForKey;
    QSet<QUuid> m_relaunchRequested;
    // Items done whose record is not written yet (`removeItemFilesOnceWritten`).
    QSet<QString> m_awaitingWrite;
    QSet<KeychainKey> m_watchedKeys;
    std::shared_ptr<NetworkPathSnapshot> m_pathSnapshot = std::make_shared<NetworkPathSnapshot>();
};

} // namespace tirn
