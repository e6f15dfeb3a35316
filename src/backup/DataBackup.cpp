/*
 * Turns the store's records into plain transfer values and writes the whole store as one JSON
 * document. makePayload gathers the records in memory, while writeDocument sends the document
 * through a buffered writer to a device. Both file exports copy the configurations on the calling
 * thread, then a worker runs writeStoreFile inside the read transactions of readStoreSnapshot.
 * exportEverythingSaved first waits until the journal holds the saves already asked for; the list
 * of exports under way and the give-up flag tie it to the end of the run.
 */
#include "backup/DataBackup.h"

#include "backup/BackupCodec.h"
#include "backup/BackupJsonWriter.h"
#include "backup/StoreExport.h"
#include "backup/UnwrittenExportMark.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/Localization.h"
#include "base/PassPool.h"
#include "base/RunEnd.h"
#include "base/SqliteDatabase.h"
#include "base/WorkerPool.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/TransformationStat.h"
#include "model/journal/UserWriteJournal.h"
#include "model/store/ModelContainer.h"

#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QtConcurrent>

#include <atomic>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

Failure exportFailure(const QString& description)
{
    return Failure::other(QStringLiteral("DataBackup.export"), description);
}

Failure codingFailure(const BackupCodingError& error)
{
    // The kind also travels as the failure's code, so a caller can tell coding errors apart
    // without reading the translated text.
    return Failure::other(QStringLiteral("BackupCodingError"), error.localizedDescription(), int(error.kind));
}

// Holds a whole kind in memory, which suits makePayload; the file exports do not go through here.
// The callback answers success for each entry, so it does not end the walk itself.
template <typename DTO>
std::vector<DTO> collect(ModelContext& context)
{
    std::vector<DTO> list;
    (void)StoreExport::forEach<DTO>(context, [&list](const DTO& entry) -> Expected<void, BackupCodingError> {
        list.push_back(entry);
        return {};
    });
    return list;
}

// On the worker: the document written to a file that replaces `path` only once complete.
Expected<void, Failure> writeStoreFile(std::vector<StoreConfiguration> configurations, const QString& path,
                                       const QDateTime& exportedAt,
                                       const StoreExport::Stop& stop = StoreExport::endHasBegun)
{
    return DataBackup::readStoreSnapshot(
        std::move(configurations), [&path, &exportedAt, &stop](ModelContext& context) -> Expected<void, Failure> {
            // Created inside the callback, so a store that cannot be opened fails before any
            // temporary file exists.
            QSaveFile file(path);
            // Unbuffered: the document writer buffers on its own, and a short write on a full disk
            // then reaches it as such instead of vanishing in a later flush that the commit ignores.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                return unexpected(exportFailure(file.errorString()));
            // Set once the temporary file exists and before any content goes into it, so the data
            // is readable by its owner alone from the first byte.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            // The destination's own folder doubles as the scratch folder. `stop` is passed on so
            // that a long document can be ended midway; the export then fails and nothing is put
            // in place.
            auto result = DataBackup::writeDocument(context, exportedAt, file, QFileInfo(path).absolutePath(), 0, stop);
            // Only a complete document is committed. A failure here or above leaves the file that
            // already had this path as it was.
            if (result && !file.commit())
                result = unexpected(exportFailure(file.errorString()));
            if (!result)
                file.cancelWriting();
            return result;
        });
}

// Set by giveUpUserExports and read by the worker that writes, hence atomic. Nothing sets it back
// to false: once given up, later user exports in the same run stop as well.
std::atomic<bool> userExportsGivenUp{false};

// The list has no lock, and neither has the id counter below, so both must stay on one thread.
// Workers get only copies of the path and the atomic flag.
QList<DataBackup::UserExport>& exportsUnderWay()
{
    static QList<DataBackup::UserExport> exports;
    return exports;
}

// The user's export in the list of those under way for as long as its task lives.
class ExportUnderWay {
public:
    // Ids start at 1 and are not reused in a run. They identify the entry because two exports may
    // have the same path, and because positions shift when another export ends.
    explicit ExportUnderWay(const QString& path)
    {
        static quint64 last = 0;
        m_id = ++last;
        exportsUnderWay().append({m_id, path, false});
    }
    ~ExportUnderWay()
    {
        // Runs when the task's frame goes, on success, failure or an early return, so no ended
        // export stays listed.
        exportsUnderWay().removeIf([this](const DataBackup::UserExport& e) { return e.id == m_id; });
    }
    ExportUnderWay(const ExportUnderWay&) = delete;
    ExportUnderWay& operator=(const ExportUnderWay&) = delete;

    // Marks the change from waiting for the journal to writing the file, which userExportsUnderWay
    // shows to its callers. The entry is looked up by id each time, since a kept reference could
    // dangle once the list changes.
    void writing()
    {
        for (DataBackup::UserExport& e : exportsUnderWay())
            if (e.id == m_id)
                e.writing = true;
    }

private:
    quint64 m_id = 0;
};

// The file's name without its folders, so the log does not show where the user keeps the export.
QString logName(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

QString DataBackup::typeRaw(TombstoneKind kind)
{
    return DeletionTombstone::typeRawOf(kind);
}

void DataBackup::recordDeletion(const QUuid& recordID, TombstoneKind kind, const QDateTime& deletedAt,
                                ModelContext& context)
{
    DeletionTombstone::record(recordID, kind, deletedAt, context);
}

QString DataBackup::errorDescription(BackupError error)
{
    switch (error) {
    case BackupError::iCloudUnavailable:
        return L("Le dossier de synchronisation n'est pas disponible — choisis-le dans les Réglages et vérifie qu'il "
                 "est accessible.");
    }
    // Reached only for a value outside the enumeration.
    return QString();
}

// Filled by position: the order must follow the fields of PromptDTO. Two neighbours of the same
// type, such as name and prompt, could be swapped without a compile error, and the export would
// then carry them under the wrong names. The other braced lists below have the same rule.
PromptDTO DataBackup::makePromptDTO(const PromptPreset& r)
{
    return {r.id,
            r.name,
            r.prompt,
            r.createdAt,
            r.sortOrder,
            r.isPinned,
            r.updatedAt,
            r.lastEditedDeviceID,
            r.lastEditedDeviceName,
            r.isTrashed,
            r.trashedAt,
            r.icon,
            r.emoji,
            r.iconForegroundColorRaw,
            r.iconBackgroundColorRaw};
}

// Filled by name, so order does not matter here, but a field added to ModeDTO keeps its default in
// exports until a line is added for it; the compiler does not point it out.
ModeDTO DataBackup::makeModeDTO(const TranscriptionMode& r)
{
    ModeDTO d;
    d.id = r.id;
    d.name = r.name;
    d.icon = r.icon;
    d.iconForegroundColorRaw = r.iconForegroundColorRaw;
    d.iconBackgroundColorRaw = r.iconBackgroundColorRaw;
    d.emoji = r.emoji;
    d.transcriptionProviderRaw = r.transcriptionProviderRaw;
    d.transcriptionModel = r.transcriptionModel;
    d.enableAIEnhancement = r.enableAIEnhancement;
    d.aiProviderRaw = r.aiProviderRaw;
    d.aiModel = r.aiModel;
    d.aiOverrideProviderRaw = r.aiOverrideProviderRaw;
    d.aiOverrideModel = r.aiOverrideModel;
    d.promptTemplate = r.promptTemplate;
    d.promptPresetID = r.promptPresetID;
    d.language = r.language;
    d.trimSilence = r.trimSilence;
    d.liveTranscription = r.liveTranscription;
    d.nemotronChunkMs = r.nemotronChunkMs;
    d.sendsDictionaryBias = r.sendsDictionaryBias;
    d.appliesDictionaryReplacements = r.appliesDictionaryReplacements;
    d.sendsReturnAfterInsert = r.sendsReturnAfterInsert;
    d.liveInsertsDirectly = r.liveInsertsDirectly;
    d.sortOrder = r.sortOrder;
    d.createdAt = r.createdAt;
    d.updatedAt = r.updatedAt;
    d.lastEditedDeviceID = r.lastEditedDeviceID;
    d.lastEditedDeviceName = r.lastEditedDeviceName;
    return d;
}

NoteDTO DataBackup::makeNoteDTO(const Note& r)
{
    // The texts before and after the transform stand on either side of the date, and title and
    // content are neighbours: keep this order when a field is added.
    return {r.id,
            r.title,
            r.content,
            r.isFavorite,
            r.createdAt,
            r.updatedAt,
            r.assistantTranscriptJSON,
            r.recordingModeID,
            r.contentBeforeTransform,
            r.contentBeforeTransformDate,
            r.contentAfterTransform,
            r.lastEditedDeviceID,
            r.lastEditedDeviceName};
}

DictionaryDTO DataBackup::makeDictionaryDTO(const DictionaryEntry& r)
{
    return {r.id,       r.term,       r.pronunciationsRaw,  r.replacement,         r.scopesRaw,
            r.isPinned, r.usageCount, r.createdAt,          r.lastUsedAt,          r.note,
            r.origin,   r.updatedAt,  r.lastEditedDeviceID, r.lastEditedDeviceName};
}

// Also filled by name, so a new field needs its own line. purgedAt goes along with the texts, so a
// purged dictation stays recognisable as one in the document.
TranscriptionDTO DataBackup::makeTranscriptionDTO(const Transcription& r)
{
    TranscriptionDTO d;
    d.id = r.id;
    d.text = r.text;
    d.createdAt = r.createdAt;
    d.duration = r.duration;
    d.modeName = r.modeName;
    d.transcriptionProvider = r.transcriptionProvider;
    d.transcriptionModel = r.transcriptionModel;
    d.enhancedByAI = r.enhancedByAI;
    d.isCloudStarred = r.isCloudStarred;
    d.rawWhisperText = r.rawWhisperText;
    d.afterReplacementsText = r.afterReplacementsText;
    d.aiOutputText = r.aiOutputText;
    d.userEditedText = r.userEditedText;
    d.analyzedAt = r.analyzedAt;
    d.aiFixCount = r.aiFixCount;
    d.categoryRaw = r.categoryRaw;
    d.purgedAt = r.purgedAt;
    d.storedWordCount = r.storedWordCount;
    d.storedCharCount = r.storedCharCount;
    d.wasMadeOffline = r.wasMadeOffline;
    d.transcriptionSeconds = r.transcriptionSeconds;
    d.aiSeconds = r.aiSeconds;
    d.transcriptionCostUSD = r.transcriptionCostUSD;
    d.aiCostUSD = r.aiCostUSD;
    d.fallbackTranscriptionModelUsed = r.fallbackTranscriptionModelUsed;
    d.pendingRetryMetaJSON = r.pendingRetryMetaJSON;
    d.textBeforeTransform = r.textBeforeTransform;
    d.textAfterTransform = r.textAfterTransform;
    d.textTransformDate = r.textTransformDate;
    return d;
}

LearningDTO DataBackup::makeLearningDTO(const LearningSuggestion& r)
{
    return {r.id,
            r.createdAt,
            r.kindRaw,
            r.title,
            r.rationale,
            r.suggestedTerm,
            r.suggestedPronunciationsRaw,
            r.suggestedReplacement,
            r.suggestedScopesRaw,
            r.suggestedPromptText,
            r.statusRaw,
            r.reviewedAt,
            r.appliedToPresetID};
}

UsageDTO DataBackup::makeUsageDTO(const APIUsageRecord& r)
{
    // The token counts are neighbours, as are the seconds and the cost: a swap between numbers
    // would compile and falsify the totals drawn from them.
    return {r.id, r.date, r.providerRaw, r.model, r.kindRaw, r.inputTokens, r.outputTokens, r.audioSeconds, r.costUSD};
}

TombstoneDTO DataBackup::makeTombstoneDTO(const DeletionTombstone& r)
{
    // Carries the id of the deleted record and not the tombstone's own, because tombstones are
    // matched by the record they name. deletedAt comes before writtenAt, and both are dates.
    return {r.recordID, r.typeRaw, r.deletedAt, r.writtenAt};
}

TransformStatDTO DataBackup::makeTransformStatDTO(const TransformationStat& r)
{
    return {r.id, r.fixCount, r.wordCount, r.source, r.createdAt};
}

MonthlyBucketDTO DataBackup::makeMonthlyBucketDTO(const MonthlyStatsBucket& r)
{
    // A long run of counters follows the month; a new one must take the same place here as in
    // MonthlyBucketDTO, or the counters after it shift by one.
    return {r.id,
            r.year,
            r.month,
            r.count,
            r.words,
            r.characters,
            r.durationSeconds,
            r.aiFixCount,
            r.enhancedCount,
            r.offlineCount,
            r.sentToComputersCount,
            r.fallbackCount,
            r.longestWords,
            r.longestDate,
            r.modeCountsJSON,
            r.categoryCountsJSON,
            r.weekdayCountsJSON,
            r.updatedAt};
}

DailyUsageBucketDTO DataBackup::makeDailyUsageBucketDTO(const DailyUsageBucket& r)
{
    return {r.id,           r.year,         r.month,   r.day,         r.callCount, r.inputTokens,
            r.outputTokens, r.audioSeconds, r.costUSD, r.byModelJSON, r.updatedAt};
}

BackupPayload DataBackup::makePayload(ModelContext& context)
{
    return makePayload(context, Clock::now());
}

BackupPayload DataBackup::makePayload(ModelContext& context, const QDateTime& exportedAt)
{
    // Gives the header, the statistics and the widget layouts; the record lists are collected
    // separately below. The kinds are read one after the other, so they show one state of the
    // store only if nothing is written in between, as inside readStoreSnapshot.
    const BackupCodec::Document d = StoreExport::document(context, exportedAt, QString());
    BackupPayload p;
    p.schema = d.schema;
    p.app = d.app;
    p.exportedAt = d.exportedAt;
    p.prompts = collect<PromptDTO>(context);
    p.modes = collect<ModeDTO>(context);
    p.notes = collect<NoteDTO>(context);
    p.dictionary = collect<DictionaryDTO>(context);
    p.transcriptions = collect<TranscriptionDTO>(context);
    p.learning = collect<LearningDTO>(context);
    p.usage = collect<UsageDTO>(context);
    p.stats = d.stats;
    p.tombstones = collect<TombstoneDTO>(context);
    p.transformStats = collect<TransformStatDTO>(context);
    p.statsBuckets = collect<MonthlyBucketDTO>(context);
    p.usageBuckets = collect<DailyUsageBucketDTO>(context);
    p.widgetLayouts = d.widgetLayouts;
    p.widgetLayoutsUpdatedAt = d.widgetLayoutsUpdatedAt;
    return p;
}

Expected<QByteArray, BackupCodingError> DataBackup::encode(const BackupPayload& payload)
{
    return BackupCodec::encode(payload);
}

Expected<BackupPayload, BackupCodingError> DataBackup::decode(QByteArray bytes)
{
    return BackupCodec::decode(std::move(bytes));
}

Expected<void, Failure> DataBackup::readStoreSnapshot(std::vector<StoreConfiguration> configurations,
                                                      const std::function<Expected<void, Failure>(ModelContext&)>& body)
{
    // These are copies for a reader that writes nothing, so they go without a journal.
    for (auto& config : configurations)
        config.journal.reset();
    auto reader = ModelContainer::openReader(configurations);
    if (!reader)
        return unexpected(exportFailure(reader.error().localizedDescription()));
    ModelContainer& container = **reader;
    // A plain BEGIN takes no lock yet; SQLite fixes what a file shows at its first read. From then
    // on the body sees that state of the file for all its reads, even while other connections go
    // on saving.
    for (size_t i = 0; i < configurations.size(); ++i)
        (void)container.database(int(i)).exec(QStringLiteral("BEGIN"));
    auto result = body(container.mainContext());
    // Ends the read transactions whether the body succeeded or not; its result is returned
    // unchanged.
    for (size_t i = 0; i < configurations.size(); ++i)
        (void)container.database(int(i)).exec(QStringLiteral("COMMIT"));
    return result;
}

Expected<void, Failure> DataBackup::writeDocument(ModelContext& context, const QDateTime& exportedAt, QIODevice& out,
                                                  const QString& scratchDir, int depth, const StoreExport::Stop& stop)
{
    BackupJsonWriter writer(&out, depth);
    const auto written = BackupCodec::write(StoreExport::document(context, exportedAt, scratchDir, stop), writer);
    if (!written)
        return unexpected(codingFailure(written.error()));
    // The writer buffers on its own, so the last bytes may still be with it. Without this flush, a
    // caller could commit a file whose end is missing, and a full disk would go unnoticed.
    if (!writer.flush())
        return unexpected(exportFailure(out.errorString()));
    return {};
}

QCoro::Task<Expected<void, Failure>> DataBackup::exportToFile(const ModelContainer& container, QString path)
{
    // The container is used only before the first suspension; the worker gets copies. `path` is
    // taken by value for the same reason, since a reference could dangle while the task waits.
    const std::vector<StoreConfiguration> configurations = container.configurations();
    // Taken before the first record is read.
    const QDateTime exportedAt = Clock::now();
    // No stop is given, so the default one applies and the end of the run can cut this export
    // short, unlike the user's export below.
    QFuture<Expected<void, Failure>> future =
        runPass([configurations, path, exportedAt] { return writeStoreFile(configurations, path, exportedAt); });
    auto result = co_await future;
    co_return result;
}

QCoro::Task<Expected<void, Failure>> DataBackup::exportEverythingSaved(ModelContext& context, QString path,
                                                                       std::function<void()> waiting)
{
    // Changes still held by the context are in no file yet, and the worker reads only files.
    if (context.hasChanges())
        (void)context.save();
    // The saves asked so far, which the store's files must hold before they are read.
    const QPointer<UserWriteJournal> journal(context.container().userWrites());
    // Fixed here: edits made while the export waits do not lengthen the wait. The pointer is
    // guarded because the journal may be destroyed during a suspension, which is why each test
    // below checks it again.
    const std::vector<qint64> asked = journal ? journal->handedSoFar() : std::vector<qint64>();
    // Lives in the task's frame, so the export is listed from before the mark is written until the
    // task ends.
    ExportUnderWay underWay(path);
    QFuture<bool> marked = QtConcurrent::run(&workerPool(), [path] { return UnwrittenExportMark::leave(path); });
    // The mark is on disk before any waiting starts, so an end of the run at any later point finds
    // it there. Failing to write it is logged but does not stop the export.
    const bool markLeft = co_await marked;
    if (!markLeft)
        debugLog(QStringLiteral("APP export vers %1 : sa marque n'a pas pu être écrite, un arrêt avant qu'il soit "
                                "écrit ne serait pas dit au prochain lancement")
                     .arg(logName(path)),
                 QStringLiteral("APP"));
    // Without a journal, or with the saves already held, the export goes straight to writing and
    // `waiting` is not called.
    if (journal && !journal->holds(asked)) {
        debugLog(QStringLiteral("APP export vers %1 en attente : le magasin ne tient pas encore les dernières "
                                "modifications")
                     .arg(logName(path)),
                 QStringLiteral("APP"));
        if (waiting)
            waiting();
        // The end of the run does not cut this wait short: it waits for the export within its
        // bound, while the journal's thread still writes into the store.
        while (journal && !journal->stopped() && !journal->holds(asked)) {
            // Each round waits for one step of progress and then tests again, as a step may cover
            // only part of what was asked. A stopped journal ends the loop, since it would make no
            // further progress.
            QFuture<void> progress = journal->nextProgress();
            co_await progress;
        }
        // Tested afresh because the loop has several ways out. A journal that stopped after
        // storing the asked saves still lets the export go on, unless exports were given up
        // meanwhile.
        if (!journal || !journal->holds(asked) || userExportsGivenUp) {
            // The mark stays: the next launch says the file was not written.
            const Failure notDone = exportFailure(L("Export annulé : tes dernières modifications n'ont pas pu être "
                                                    "enregistrées dans la base avant la fermeture de Tirn."));
            co_return unexpected(notDone);
        }
    }
    // From here on nothing waits for the journal any more: the entry now counts as being written.
    underWay.writing();
    const std::vector<StoreConfiguration> configurations = context.container().configurations();
    // Taken before the first record is read.
    const QDateTime exportedAt = Clock::now();
    // The mark goes with the file in place, on the worker: an end that leaves before this task
    // resumes (it waits for the workers, not for the window's thread) leaves no false word.
    QFuture<Expected<void, Failure>> future = runPass([configurations, path, exportedAt] {
        // The stop condition looks only at the give-up flag, so the end of the run alone does not
        // cut the file short; giveUpUserExports does.
        auto written = writeStoreFile(configurations, path, exportedAt, [] { return userExportsGivenUp.load(); });
        // Only a file in place clears the mark. After a failed write it stays for the code below,
        // or for the next launch if this task does not resume.
        if (written) {
            UnwrittenExportMark::remove(path);
            debugLog(QStringLiteral("APP export des données écrit (%1)").arg(logName(path)), QStringLiteral("APP"));
        }
        return written;
    });
    auto result = co_await future;
    // Once the end of the run has begun, the user may no longer see the failure, so the mark is
    // left for the next launch to report.
    if (!result && !RunEnd::begun()) {
        // Failed where the user sees it: there is nothing left to tell the next launch.
        QFuture<void> unmarked = QtConcurrent::run(&workerPool(), [path] { UnwrittenExportMark::remove(path); });
        co_await unmarked;
    }
    co_return result;
}

QList<DataBackup::UserExport> DataBackup::userExportsUnderWay()
{
    // A copy, so the caller can go through it while exports start and end.
    return exportsUnderWay();
}

void DataBackup::giveUpUserExports()
{
    // Takes effect at the next look at the flag: a document being written stops there and its
    // temporary file is dropped, and an export still waiting for the journal fails after its wait.
    // The call itself waits for neither.
    userExportsGivenUp = true;
}

} // namespace tirn
