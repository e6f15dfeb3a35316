/*
 * Takes the dictations waiting in the pending folder through transcription one after another.
 * drain loads them on a worker thread and gives each eligible one to processItem, which gets the
 * text from runPipeline and then either clears the item's files or passes the failure to
 * applyRetryPolicy. m_isProcessing admits one pass at a time; a request that comes during a pass
 * sets m_rerunAfterDrain instead. Between passes, hashes keyed by item id hold back-offs, awaited
 * keys and the last failure logged. The end of a back-off, a relaunch or a newly saved key asks
 * for the next pass.
 */
#include "ai/LanguageModelClient.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/Localization.h"
#include "base/WorkerPool.h"
#include "core/SecretsVault.h"
#include "dictation/DictationFinisher.h"
#include "dictation/DictationTextSupport.h"
#include "dictation/NoteRuns.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "dictation/PendingWait.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/RecordWrites.h"
#include "speech/CloudTranscriber.h"
#include "speech/TranscriptionManager.h"
#include "sync/CloudMigrator.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrent>

#include <algorithm>

#include <qcoro/qcorofuture.h>

// The drain: the passes that run the kept dictations again, and what a pass does with a
// dictation that fails again.

namespace tirn {

namespace {

const QString kDrainLogPrefix = QStringLiteral("APP offlineQueue: ");

} // namespace

// Separates the failures that end a whole pass from those that concern one dictation alone.
bool OfflineTranscriptionQueue::isNetworkError(const Failure& failure)
{
    return failure.meansNoNetwork();
}

// Turns a failed attempt into a wait and tells drain whether to go on. Without a network the
// answer is stop, since the items behind would meet the same failure; every other failure gives
// kept, and the pass moves to the next item.
OfflineTranscriptionQueue::Outcome OfflineTranscriptionQueue::applyRetryPolicy(const PendingMeta& item,
                                                                               const Failure& error,
                                                                               ModelContext* modelContext)
{
    const std::optional<QUuid> recordID = item.recordID();
    // Ends the processing state that processItem switched on, before either branch returns.
    if (recordID)
        setProcessing(*recordID, false);
    // This branch returns before any back-off is set, so the next pass may try the item at once.
    // The record gets no failure mark either.
    if (isNetworkError(error)) {
        rememberWait(item, PendingWait(PendingWait::Kind::network), modelContext);
        return Outcome::stop;
    }
    // A refusal keeps the dictation until the user relaunches it; no pass sends it meanwhile.
    rememberWait(item, PendingWait::after(error, false), modelContext);

    const OfflineRetryPolicy::Failure failure = OfflineRetryPolicy::classify(error);
    // The product is cast, not the seconds: a delay of 1.5 s would give 1500 ms, where casting
    // first would give 1000.
    const qint64 backoffMs = qint64(OfflineRetryPolicy::backoffSeconds(failure) * 1000);
    m_retryNotBefore.insert(item.id, Clock::now().addMSecs(backoffMs));
    if (recordID) {
        const bool missingKey = failure.kind == OfflineRetryPolicy::Failure::Kind::missingKey;
        // Passing nullopt for other kinds of failure clears a missing-key mark left by an earlier
        // attempt.
        setBlockedByMissingKey(*recordID, missingKey ? std::optional<QString>(failure.provider) : std::nullopt);
        if (modelContext) {
            const auto record = fetchTranscription(*recordID, *modelContext);
            // Fetched anew and marked only while still pending; a value already in the field is
            // left as it is.
            if (record && record->isOfflinePending() && !record->fallbackTranscriptionModelUsed) {
                record->fallbackTranscriptionModelUsed = QStringLiteral("failed");
                (void)modelContext->save();
            }
        }
    }
    // A dictation that keeps failing in the same way is logged once. A different failure is logged
    // again, and a success clears the entry, so the same failure after that counts as new.
    const auto last = m_lastLoggedFailure.constFind(item.id);
    if (last == m_lastLoggedFailure.constEnd() || !(*last == failure)) {
        m_lastLoggedFailure.insert(item.id, failure);
        debugLog(kDrainLogPrefix + QStringLiteral("kept ") + item.id + QStringLiteral(" after failure: ")
                     + error.localizedDescription(),
                 QStringLiteral("FLOW"));
    }
    return Outcome::kept;
}

// Keeps a wait in three places: the key hash in memory, the item's JSON description in the folder,
// and the copy of that JSON on its record. The hash is settled first, because the early return for
// an unchanged wait skips only the two stored copies.
void OfflineTranscriptionQueue::rememberWait(const PendingMeta& item, const PendingWait& wait,
                                             ModelContext* modelContext)
{
    const std::optional<TranscriptionProvider> provider = transcription_provider::fromRawValue(item.provider);
    // Stays empty when the wait is for something else, when the provider's raw value is unknown,
    // or when that provider has no keychain key; the item's old entry in the hash is then removed.
    const std::optional<KeychainKey> key = wait.kind() == PendingWait::Kind::missingKey && provider
        ? cloud_transcription::keychainKey(*provider)
        : std::nullopt;
    if (key)
        m_waitingForKey.insert(item.id, *key);
    else
        m_waitingForKey.remove(item.id);
    if (PendingWait::of(item) == wait || !item.hasSafeFileNames())
        return;

    PendingMeta updated = item;
    wait.writeTo(updated);
    const QByteArray json = updated.toJson();
    // Written only over a description that is still there: a removed item stays removed.
    const QString path = QDir(pendingFolderURL()).filePath(item.jsonFileName());
    if (QFileInfo::exists(path)) {
        // QSaveFile replaces the target only on commit, so a failed open or a short write leaves
        // the previous description whole.
        QSaveFile description(path);
        if (description.open(QIODevice::WriteOnly) && description.write(json) == json.size())
            (void)description.commit();
    }
    const std::optional<QUuid> recordID = item.recordID();
    if (!recordID || !modelContext)
        return;
    const auto record = fetchTranscription(*recordID, *modelContext);
    if (!record || !record->isOfflinePending())
        return;
    // The same bytes as the file's description, so record and folder tell the same wait. This
    // happens even if the file could not be written.
    record->pendingRetryMetaJSON = QString::fromUtf8(json);
    (void)modelContext->save();
}

// Puts a dictation at the head of the next pass and lets it through the user wait and the back-off
// that drain otherwise respects. Asking twice emits the change signal once, yet still requests a
// pass.
void OfflineTranscriptionQueue::relaunch(const QUuid& recordID)
{
    if (recordID.isNull())
        return;
    if (!m_relaunchRequested.contains(recordID)) {
        m_relaunchRequested.insert(recordID);
        Q_EMIT relaunchRequestsChanged();
    }
    if (m_isProcessing)
        m_rerunAfterDrain = true;
    else
        requestDrain();
}

void OfflineTranscriptionQueue::watchKeys(SecretsVault& vault)
{
    // The snapshot is taken before the signals are connected, so keys already present at the start
    // are not reported as added.
    m_watchedKeys = vault.savedKeys();
    connect(&vault, &SecretsVault::keysSaved, this, &OfflineTranscriptionQueue::keysAdded);
    // Keys that come back by other ways (a restored key backup) count as well.
    connect(&vault, &SecretsVault::savedKeysChanged, this, [this, source = &vault] {
        const QSet<KeychainKey> now = source->savedKeys();
        // Only keys absent from the last snapshot count: going from {A} to {A, B} gives {B}. A
        // removal gives an empty set but still updates the snapshot, so the same key coming back
        // later counts as added.
        const QSet<KeychainKey> added = now - m_watchedKeys;
        m_watchedKeys = now;
        if (!added.isEmpty())
            keysAdded(added);
    });
}

// Lifts the back-off of the items waiting for one of these keys, and asks for a pass only if there
// was one. The entries in m_waitingForKey stay until an attempt succeeds or fails for another
// reason.
void OfflineTranscriptionQueue::keysAdded(const QSet<KeychainKey>& keys)
{
    bool any = false;
    for (auto it = m_waitingForKey.cbegin(); it != m_waitingForKey.cend(); ++it) {
        if (keys.contains(it.value())) {
            m_retryNotBefore.remove(it.key());
            any = true;
        }
    }
    if (!any)
        return;
    debugLog(kDrainLogPrefix + QStringLiteral("clé API enregistrée → nouvel essai des dictées qui l'attendaient"),
             QStringLiteral("FLOW"));
    if (m_isProcessing)
        m_rerunAfterDrain = true;
    else
        requestDrain();
}

// Plans a wake for an item without holding it back: drain tests m_retryNotBefore to skip items,
// but never m_retryDueAt.
void OfflineTranscriptionQueue::retryAfterBackOff(const QString& itemID, const OfflineRetryPolicy::Failure& failure)
{
    const qint64 backoffMs = qint64(OfflineRetryPolicy::backoffSeconds(failure) * 1000);
    m_retryDueAt.insert(itemID, Clock::now().addMSecs(backoffMs));
    // A pass under way wakes for it as it ends.
    if (!m_isProcessing)
        scheduleBackOffEnd();
}

void OfflineTranscriptionQueue::requestDrain()
{
    launchDetached(this, [this] { return drain(); });
}

// Finds the nearest end still to come in both hashes and arms the timer for it. At 12:00, with
// ends at 11:59, 12:05 and 12:02, it picks 12:02 and waits 120000 ms, or backOffCheckMs if that is
// shorter. Ends already past are ignored; with none ahead, the timer stops.
void OfflineTranscriptionQueue::scheduleBackOffEnd()
{
    const QDateTime now = Clock::now();
    std::optional<QDateTime> next;
    for (const QHash<QString, QDateTime>* ends : {&m_retryNotBefore, &m_retryDueAt})
        for (const QDateTime& end : *ends)
            if (end > now && (!next || end < *next))
                next = end;
    m_nextRetryAt = next;
    if (!next) {
        m_backOffWake.stop();
        return;
    }
    // The cap cuts a long wait into slices, and also bounds the 64-bit difference before it is
    // narrowed to int.
    m_backOffWake.start(int(std::min<qint64>(now.msecsTo(*next), backOffCheckMs)));
}

// Treats a wake as a check, not as proof that the time has come: if the clock has not reached
// m_nextRetryAt, the timer is armed again for what remains.
void OfflineTranscriptionQueue::backOffEnded()
{
    if (!m_nextRetryAt)
        return;
    if (Clock::now() < *m_nextRetryAt) {
        scheduleBackOffEnd();
        return;
    }
    m_nextRetryAt.reset();
    if (m_isProcessing)
        m_rerunAfterDrain = true;
    else
        requestDrain();
}

QCoro::Task<> OfflineTranscriptionQueue::drain()
{
    if (m_isProcessing || !m_transcriptionManager || !m_modelContext || CloudMigrator::isMigrating())
        co_return;
    // Set before the first co_await. Other calls can run while this coroutine is suspended, and
    // they must already find the pass under way.
    m_isProcessing = true;
    const QPointer<TranscriptionManager> service = m_transcriptionManager;
    ModelContext* context = m_modelContext;
    // Built once and shared as const, so all the items of a pass are treated with the same
    // dictation support.
    std::shared_ptr<const DictationTextSupport> support =
        std::make_shared<const DictationTextSupport>(DictationTextSupport::build(*context));

    const QString folder = pendingFolderURL();
    QFuture<std::vector<PendingMeta>> loading =
        QtConcurrent::run(&workerPool(), &OfflineTranscriptionQueue::loadPendingItems, folder);
    std::vector<PendingMeta> items = co_await loading;
    // A result whose save failed waits in the context alone: the pass tries to write it again.
    if (!m_awaitingWrite.isEmpty() && context->hasChanges())
        (void)context->save();
    // What the user asked to run again goes first, whatever waits before it.
    const QSet<QUuid> asked = m_relaunchRequested;
    const auto isAsked = [&asked](const PendingMeta& item) {
        const std::optional<QUuid> id = item.recordID();
        return id && asked.contains(*id);
    };
    // Keeps the loaded order inside both groups: with A, B, C, D and only C asked for, the pass
    // runs C, A, B, D.
    std::stable_partition(items.begin(), items.end(), isAsked);
    for (const PendingMeta& item : items) {
        // Done, its files kept until its record is written: running it again would make it twice.
        if (m_awaitingWrite.contains(item.id))
            continue;
        if (!isAsked(item)) {
            // Refused by the user, or cut short by the end of a run: sent only when the user
            // relaunches it.
            if (PendingWait::of(item).waitsForTheUser())
                continue;
            const auto notBefore = m_retryNotBefore.constFind(item.id);
            if (notBefore != m_retryNotBefore.constEnd() && Clock::now() < *notBefore)
                continue;
        }
        // The manager may be destroyed while an earlier item is awaited; the QPointer then reads
        // null and the pass ends early.
        if (!service)
            break;
        // The attempt starting now is the one this wake was planned for.
        m_retryDueAt.remove(item.id);
        QCoro::Task<Outcome> attempt = processItem(item, service.data(), context, support);
        const Outcome outcome = co_await attempt;
        if (outcome == Outcome::stop)
            break;
    }
    support.reset();
    reload();
    // The back-offs of the items that have left the folder (done, dropped, pruned) end nothing.
    QSet<QString> listed;
    for (const PendingMeta& item : items)
        listed.insert(item.id);
    // erase returns the following iterator, so the loop steps forward by hand only over the
    // entries it keeps.
    for (auto it = m_retryNotBefore.begin(); it != m_retryNotBefore.end();)
        it = listed.contains(it.key()) ? std::next(it) : m_retryNotBefore.erase(it);
    // The history promises a new try once a failure's back-off has passed: a pass comes then.
    scheduleBackOffEnd();
    if (!asked.isEmpty()) {
        m_relaunchRequested -= asked;
        Q_EMIT relaunchRequestsChanged();
    }
    if (m_rerunAfterDrain) {
        m_rerunAfterDrain = false;
        requestDrain();
    }
    m_isProcessing = false;
    Q_EMIT drainFinished();
}

// Carries one dictation from its files to its end. done means nothing is left to run for it,
// whether it was transcribed, could not be run or had already been settled; kept and stop leave it
// for a later pass.
QCoro::Task<OfflineTranscriptionQueue::Outcome> OfflineTranscriptionQueue::processItem(
    PendingMeta item, TranscriptionManager* transcriptionManager, ModelContext* modelContext,
    std::shared_ptr<const DictationTextSupport> support)
{
    // Checked before the names are joined to the folder's path. Nothing is deleted here, as
    // deletion would go through the same names.
    if (!item.hasSafeFileNames()) {
        debugLog(kDrainLogPrefix + QStringLiteral("skipped an item with unusable names"), QStringLiteral("FLOW"));
        co_return Outcome::kept;
    }
    const QString audio = QDir(pendingFolderURL()).filePath(item.audioFile);
    const std::optional<QUuid> recordID = item.recordID();
    // Without its audio, or with a provider the program does not know, no later attempt could
    // succeed, so the files and the waiting record go.
    if (!QFileInfo::exists(audio) || !transcription_provider::fromRawValue(item.provider)) {
        removeItemFiles(item);
        deleteWaitingRecord(recordID, modelContext);
        co_return Outcome::done;
    }
    if (recordID) {
        const auto record = fetchTranscription(*recordID, *modelContext);
        // The record was settled some other way since the item was stored. Sending the audio again
        // would be useless, so only the files remain to be cleared.
        if (record && (record->isPurged() || !record->isOfflinePending())) {
            removeItemFilesOnceWritten(item, record, *modelContext);
            co_return Outcome::done;
        }
        setProcessing(*recordID, true);
    }

    QCoro::Task<Expected<std::shared_ptr<Transcription>, Failure>> running =
        runPipeline(item, audio, recordID, transcriptionManager, modelContext, support);
    const Expected<std::shared_ptr<Transcription>, Failure> result = co_await running;
    if (!result)
        co_return applyRetryPolicy(item, result.error(), modelContext);

    if (recordID) {
        // Undoes the marks on the success path; applyRetryPolicy does the same for failures.
        setProcessing(*recordID, false);
        setBlockedByMissingKey(*recordID, std::nullopt);
    }
    m_retryNotBefore.remove(item.id);
    m_lastLoggedFailure.remove(item.id);
    m_waitingForKey.remove(item.id);
    const std::shared_ptr<Transcription> record = *result;
    removeItemFilesOnceWritten(item, record, *modelContext);
    debugLog(kDrainLogPrefix + QStringLiteral("transcribed ") + item.id, QStringLiteral("FLOW"));
    // Announced only for an item tied to a record, and never for a purged one.
    if (recordID && record && !record->isPurged())
        Q_EMIT dictationTranscribed(*recordID, record->text);
    co_return Outcome::done;
}

// Deletes the audio and description only once the text is on disk, so a failed save does not cost
// the dictation. Without a record there is nothing to wait for, and the files go at once.
void OfflineTranscriptionQueue::removeItemFilesOnceWritten(const PendingMeta& item,
                                                           const std::shared_ptr<Transcription>& record,
                                                           ModelContext& context)
{
    if (!record || RecordWrites::written(*record)) {
        removeItemFiles(item);
        return;
    }
    // One waiter per item is enough.
    if (m_awaitingWrite.contains(item.id))
        return;
    m_awaitingWrite.insert(item.id);
    debugLog(kDrainLogPrefix + item.id
                 + QStringLiteral(" : dictée pas encore écrite sur le disque → fichiers gardés jusqu'à son "
                                  "enregistrement"),
             QStringLiteral("FLOW"));
    // The item is captured by value: the caller's copy is gone by the time the write is confirmed.
    RecordWrites::whenWritten(context.container(), record, this, [this, item] {
        m_awaitingWrite.remove(item.id);
        removeItemFiles(item);
    });
}

// Produces the finished record, or the failure that applyRetryPolicy will judge. The item, path
// and support are taken by value because a coroutine's frame keeps its own copies across each
// suspension, where a reference could outlive its target.
QCoro::Task<Expected<std::shared_ptr<Transcription>, Failure>> OfflineTranscriptionQueue::runPipeline(
    PendingMeta item, QString audioFile, std::optional<QUuid> recordID, TranscriptionManager* transcriptionManager,
    ModelContext* modelContext, std::shared_ptr<const DictationTextSupport> support)
{
    DictationFinisher::Speech speech;
    speech.audioFile = audioFile;
    // A dictation the vendor had answered already goes on from that answer.
    speech.liveText = item.transcript;
    // Dereferenced without a test because processItem has already dropped items whose provider is
    // unknown.
    speech.provider = *transcription_provider::fromRawValue(item.provider);
    speech.model = item.model;
    speech.language = item.language;
    // A description without these two settings is treated as having them on.
    speech.sendsDictionaryBias = item.sendsDictionaryBias.value_or(true);
    speech.appliesDictionaryReplacements = item.appliesDictionaryReplacements.value_or(true);

    DictationFinisher road(*transcriptionManager, m_claude.data());
    QCoro::Task<Expected<DictationFinisher::Outcome, Failure>> transcribing = road.transcribe(speech, support);
    Expected<DictationFinisher::Outcome, Failure> transcribed = co_await transcribing;
    if (!transcribed)
        co_return unexpected(transcribed.error());
    DictationFinisher::Outcome outcome = std::move(*transcribed);
    // Silence is returned as a failure on purpose: a success with empty text would lead
    // processItem to remove the audio.
    if (outcome.heardNothing()) {
        debugLog(kDrainLogPrefix + QStringLiteral("transcription VIDE pour ") + item.id
                     + QStringLiteral(" → placeholder CONSERVÉ (audio gardé, relançable ▶︎)"),
                 QStringLiteral("FLOW"));
        const QString heard = L("Nothing was heard — check that Tirn has microphone access");
        co_return unexpected(Failure(APIError::serverError(0, heard)));
    }

    const std::optional<AIProvider> aiProvider = ai_provider::fromRawValue(item.aiProvider);
    // The rewrite is optional. If it is off, has no client or names an unknown provider, the plain
    // transcript goes on to be saved.
    if (item.enableAI && m_claude && aiProvider) {
        DictationFinisher::Rewrite rewrite;
        rewrite.provider = *aiProvider;
        rewrite.model = item.aiModel;
        rewrite.instruction = item.prompt;
        // outcome is moved into the rewrite and must not be read until the result is assigned
        // back.
        QCoro::Task<DictationFinisher::Outcome> rewriting = road.rewrite(std::move(outcome), rewrite, support);
        outcome = co_await rewriting;
        if (outcome.rewriteWasEmpty)
            debugLog(kDrainLogPrefix + QStringLiteral("sortie IA VIDE → texte transcrit conservé"),
                     QStringLiteral("FLOW"));
    }

    // The user may have purged, completed or deleted the record while this attempt waited.
    std::shared_ptr<Transcription> record = recordID ? fetchTranscription(*recordID, *modelContext) : nullptr;
    // Returned untouched, so the late text does not overwrite the user's choice; processItem then
    // clears the files as after a success.
    if (record && (record->isPurged() || !record->isOfflinePending()))
        co_return record;
    // Noted before record is filled below, since keep must be told whether the record is a new
    // one.
    const bool isNew = !record;
    if (record) {
        outcome.applyTo(*record);
        record->offlinePendingAt.reset();
        record->pendingRetryMetaJSON.reset();
    } else {
        record = outcome.makeRecord(item.duration, item.modeName, item.provider, item.model);
        // A new record says why it was queued: after a failed transcription, or otherwise because
        // it was made offline.
        if (item.reason == QStringLiteral("failed"))
            record->fallbackTranscriptionModelUsed = QStringLiteral("failed");
        else
            record->wasMadeOffline = true;
    }
    // A dictation into a note goes into its note, in the same save as its record; one whose note
    // is gone stays in the history alone, and its mode name says so.
    if (const std::optional<QUuid> noteID = item.noteRecordID();
        noteID && !outcome.text.isEmpty() && !NoteRuns::appendToNote(*modelContext, *noteID, outcome.text)) {
        record->modeName = NoteRuns::noteGoneModeName(record->modeName);
        debugLog(kDrainLogPrefix + item.id
                     + QStringLiteral(" : la note de cette dictée n'existe plus → texte gardé dans "
                                      "l'historique seul"),
                 QStringLiteral("FLOW"));
    }
    // Comes last, so that the note's text and any changed mode name are in place when the record
    // is kept.
    DictationFinisher::keep(record, isNew, *support, *modelContext, outcome.needsCategory(), &m_categorization);
    co_return record;
}

} // namespace tirn
