#pragma once

#include "backup/BackupCodingError.h"
#include "backup/BackupPayload.h"
#include "backup/ImportSummary.h"
#include "backup/StoreExport.h"
#include "base/Expected.h"
#include "base/Failure.h"
#include "model/DeletionTombstone.h"
#include "model/SyncEditable.h"
#include "model/store/ModelContext.h"
#include "model/store/StoreConfiguration.h"
#include "sync/DeletionRule.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class QIODevice;

namespace tirn {

class APIUsageRecord;
class DailyUsageBucket;
class DeviceClocks;
class DictionaryEntry;
class ImportDeletions;
class LearningSuggestion;
class ModelContainer;
class MonthlyStatsBucket;
class Note;
class PromptPreset;
class Transcription;
class TranscriptionMode;
class TransformationStat;

// The exchange of user data: the one JSON document of every synced record (export, and the
// coding every writer and reader of it shares), and the tombstones of deletions.
class DataBackup {
public:
    // The kind of a deleted record, as stored in a tombstone's `typeRaw`.
    using TombstoneKind = DeletionTombstone::Kind;
    static QString typeRaw(TombstoneKind kind);

    // Keeps one tombstone per deleted record on this device: moves an existing one's date
    // forward (never back) and sets its kind, or inserts a new one. Does not save: the
    // caller deletes the record and saves. Never fails. Main thread.
    static void recordDeletion(const QUuid& recordID, TombstoneKind kind, const QDateTime& deletedAt,
                               ModelContext& context);

    // The shown text of the error raised when the sync folder cannot be reached.
    enum class BackupError { iCloudUnavailable };
    static QString errorDescription(BackupError error);

    // Every record of one kind in the context, in no particular order; a failed fetch gives
    // none. Reads the whole kind: for the few small kinds, or off the main thread.
    template <typename T>
    static std::vector<std::shared_ptr<T>> fetchAll(ModelContext& context, const FetchDescriptor<T>& descriptor = {})
    {
        return context.fetchOrNone<T>(descriptor);
    }
    // The records of these ids, the first of each id in row order (a failed fetch gives none).
    template <typename T>
    static QHash<QUuid, std::shared_ptr<T>> rowIndex(ModelContext& context, const std::vector<QUuid>& ids)
    {
        QHash<QUuid, std::shared_ptr<T>> index;
        if (ids.empty())
            return index;
        FetchDescriptor<T> descriptor;
        descriptor.where = {ColumnMatch::in(QStringLiteral("id"), ids)};
        for (auto& row : fetchAll<T>(context, descriptor))
            if (!index.contains(row->id))
                index.insert(row->id, row);
        return index;
    }

    // Entries of records: every field as stored, `dedupSalt` and the local bookkeeping left out.
    static PromptDTO makePromptDTO(const PromptPreset& record);
    static ModeDTO makeModeDTO(const TranscriptionMode& record);
    static NoteDTO makeNoteDTO(const Note& record);
    static DictionaryDTO makeDictionaryDTO(const DictionaryEntry& record);
    static TranscriptionDTO makeTranscriptionDTO(const Transcription& record);
    static LearningDTO makeLearningDTO(const LearningSuggestion& record);
    static UsageDTO makeUsageDTO(const APIUsageRecord& record);
    static TombstoneDTO makeTombstoneDTO(const DeletionTombstone& record);
    static TransformStatDTO makeTransformStatDTO(const TransformationStat& record);
    static MonthlyBucketDTO makeMonthlyBucketDTO(const MonthlyStatsBucket& record);
    static DailyUsageBucketDTO makeDailyUsageBucketDTO(const DailyUsageBucket& record);

    // The document of everything the context holds, but the dictations still waiting for
    // the offline queue; lists sorted by `id` (tombstones by `recordID`, then date), so
    // unchanged data gives the same document. Reads the whole store into memory and
    // touches the disk: for small stores, tests, or a worker's context. Only reads.
    static BackupPayload makePayload(ModelContext& context);
    static BackupPayload makePayload(ModelContext& context, const QDateTime& exportedAt);

    // The document's bytes; fails on a number that is not finite.
    static Expected<QByteArray, BackupCodingError> encode(const BackupPayload& payload);
    // All or nothing; the error names the failing member. Bytes moved in go once parsed.
    static Expected<BackupPayload, BackupCodingError> decode(QByteArray bytes);

    // Writes the same document as `encode(makePayload(context, exportedAt))` to `out` as it
    // reads the store, so memory stays bounded whatever the store holds; each list passes
    // through a scratch file in `scratchDir` (removed afterwards). `depth`: the document is a
    // value nested that deep in another (see BackupJsonWriter). Blocks on the disk: a
    // worker's context.
    static Expected<void, Failure> writeDocument(ModelContext& context, const QDateTime& exportedAt, QIODevice& out,
                                                 const QString& scratchDir, int depth = 0,
                                                 const StoreExport::Stop& stop = StoreExport::endHasBegun);
    // Runs `body` over a context of its own on the store's files, all read in one transaction,
    // so that what it reads is one moment of the store even while the main thread saves.
    // Blocks on the disk: worker threads only.
    static Expected<void, Failure> readStoreSnapshot(std::vector<StoreConfiguration> configurations,
                                                     const std::function<Expected<void, Failure>(ModelContext&)>& body);

    // New records from entries: the entry's id, dates and stamps, a new `dedupSalt`, and the
    // defaults of older documents for members they leave out. Nothing is inserted.
    static std::shared_ptr<PromptPreset> makePrompt(const PromptDTO& entry);
    static std::shared_ptr<TranscriptionMode> makeMode(const ModeDTO& entry);
    static std::shared_ptr<Note> makeNote(const NoteDTO& entry);
    static std::shared_ptr<DictionaryEntry> makeDictionaryEntry(const DictionaryDTO& entry);
    static std::shared_ptr<Transcription> makeTranscription(const TranscriptionDTO& entry);
    static std::shared_ptr<LearningSuggestion> makeLearningSuggestion(const LearningDTO& entry);
    static std::shared_ptr<APIUsageRecord> makeUsageRecord(const UsageDTO& entry);
    static std::shared_ptr<TransformationStat> makeTransformationStat(const TransformStatDTO& entry);
    static std::shared_ptr<MonthlyStatsBucket> makeMonthlyBucket(const MonthlyBucketDTO& entry);
    static std::shared_ptr<DailyUsageBucket> makeDailyUsageBucket(const DailyUsageBucketDTO& entry);

    // The fields an edit on another device carries over (not the dates, stamps, a prompt's
    // `sortOrder`, nor a mode's language-model defaults), and whether they already agree.
    static void copyPromptFields(PromptPreset& record, const PromptDTO& entry);
    static void copyModeFields(TranscriptionMode& record, const ModeDTO& entry);
    static void copyNoteFields(Note& record, const NoteDTO& entry);
    static void copyDictionaryFields(DictionaryEntry& record, const DictionaryDTO& entry);
    static bool sameFields(const PromptPreset& record, const PromptDTO& entry);
    static bool sameFields(const TranscriptionMode& record, const ModeDTO& entry);
    static bool sameFields(const Note& record, const NoteDTO& entry);
    static bool sameFields(const DictionaryEntry& record, const DictionaryDTO& entry);

    // The newer edit wins: runs `copy` and takes the incoming date and device stamp only when
    // something differs, the incoming date is strictly later, and an empty entry would not
    // overwrite a record with content.
    template <SyncEditable T>
    static void applyIfNewer(T& record, bool unchanged, bool recordBlank, bool entryBlank, const QDateTime& incoming,
                             const QString& deviceID, const QString& deviceName, const std::function<void()>& copy)
    {
        if (unchanged || !(incoming > record.updatedAt) || (entryBlank && !recordBlank))
            return;
        copy();
        record.updatedAt = incoming;
        record.lastEditedDeviceID = deviceID;
        record.lastEditedDeviceName = deviceName;
    }

    // "2025-3": a monthly aggregate's year and month, unpadded.
    static QString monthKey(const MonthlyStatsBucket& bucket);
    // A dictation purged before `cutoff` whose month (of its creation, in local time) is
    // already folded into a stored aggregate: creating it again would count it twice.
    static bool isCoveredPurgedTranscription(const TranscriptionDTO& entry, const QDateTime& cutoff,
                                             const QSet<QString>& monthKeys);

    // Record id to deletion date.
    using TombstoneMap = QHash<QUuid, QDateTime>;
    // Whether a tombstone deletes the stored record: yes unless the record was edited
    // strictly after the deletion, which is logged under `label` (sync/DeletionRule).
    template <SyncEditable T>
    static bool tombstoneApplies(const T& record, const QString& label, const TombstoneMap& tombstones)
    {
        const auto found = tombstones.constFind(record.id);
        return found == tombstones.constEnd() || DeletionRule::deletes(*found, record.updatedAt, label);
    }

    // Merges the document into the context and saves it, first saving what the context
    // already held. Never creates a record whose id is stored. On a failed save the import's
    // changes are rolled back (nothing of the document is stored, widget layouts included)
    // and the store's error comes back. Main thread; reads only the rows the document or a
    // tombstone names.
    static Expected<ImportSummary, Failure> apply(const BackupPayload& payload, ModelContext& context);
    // Decodes the bytes (all or nothing), then `apply`.
    static Expected<ImportSummary, Failure> importData(const QByteArray& bytes, ModelContext& context);
    // Merges the document into the context without saving (the step `apply` saves).
    static ImportSummary merge(const BackupPayload& payload, ModelContext& context);
    // The same but the deletions, for one chunk of a document merged a chunk at a time: the
    // tombstones it brings are stored and keep older entries out, but what they delete is
    // decided once every chunk is in (`ImportDeletions::apply`), so that a record the
    // document edits after its deletion is brought up to date rather than deleted and made
    // again. Only the deletions a document brings are weighed, never those the store held.
    static ImportSummary mergeEntries(const BackupPayload& payload, ModelContext& context, ImportDeletions& deletions);
    // The document's widget layouts, when we have none or theirs are newer.
    static void applyWidgetLayouts(const BackupPayload& payload);

    // Records handled so far and in all, after each chunk of an import.
    using ImportProgress = std::function<void(qint64 done, qint64 total)>;
    // As `apply`, a few hundred records at a time, yet all or nothing: a worker thread with
    // connections of its own to the store files merges and saves every chunk inside one
    // transaction per file and commits once the last chunk is in; a failed chunk undoes the
    // whole import. The main thread stays free (`progress` is called there after each chunk);
    // saves of the container's contexts asked meanwhile wait for the end and are then made on
    // their own, whether the import succeeded or not. Holds the store's pass lock throughout,
    // and brings the objects `context` holds up to date afterwards. Main thread.
    static QCoro::Task<Expected<ImportSummary, Failure>> applyInChunks(BackupPayload payload, ModelContext& context,
                                                                       ImportProgress progress);
    // The chunks `applyInChunks` merges, handed over one at a time on its worker: the next
    // one, nothing once all were given, or why the rest cannot be read (the import then
    // changes nothing).
    using ChunkSource = std::function<Expected<std::optional<BackupPayload>, QString>()>;
    // A document cut into those chunks, the records it offers in all, and its widget layouts.
    struct ImportChunks {
        ChunkSource next;
        qint64 total = 0;
        BackupPayload layouts;
        // Run on the import's worker: before its first chunk, and once it is committed or
        // undone (`cutShort`: undone because the run is ending).
        std::function<void()> began;
        std::function<void(bool cutShort)> ended;
        // The computers' clocks its deletions and edits are weighed with (ImportDeletions), at
        // this computer's time as the store's clock counts it; none for a document without them.
        std::shared_ptr<const DeviceClocks> clocks;
    };
    // The chunks of a document in memory (on any thread; the entries are moved).
    static ImportChunks chunkForImport(BackupPayload payload);
    // The dictations (and notes, suggestions) of one chunk.
    static constexpr int importChunkSize = 100;
    static QCoro::Task<Expected<ImportSummary, Failure>> applyInChunks(ImportChunks chunks, ModelContext& context,
                                                                       ImportProgress progress);
    // Every kind an import writes or deletes.
    static QStringList importedTypeNames();
    // Checks the whole file on a worker thread (BackupDocumentReader), then merges it with
    // `applyInChunks`, its chunks read from the file one at a time as the merge takes them:
    // what the import holds is a chunk, not the document. A file larger than
    // `maxImportFileBytes` is refused before it is read. While it merges, the import leaves
    // its mark beside the store (`InterruptedImportMark`), which stays when the end of the run
    // (or a kill) undoes it, for the next launch to say so.
    static QCoro::Task<Expected<ImportSummary, Failure>> importFile(QString path, ModelContext& context);
    static QCoro::Task<Expected<ImportSummary, Failure>> importFile(QString path, ModelContext& context,
                                                                    ImportProgress progress);
    static constexpr qint64 maxImportFileBytes = 256LL * 1024 * 1024;

    // "Importé : 2 prompts, 1 note." or, when nothing was created, the sentence saying so.
    static QString summaryText(const ImportSummary& summary);
    // The records of the seven main lists.
    static qint64 itemCount(const BackupPayload& payload);
    // Whether the context's document would have any (`itemCount` above 0), counted in the
    // store rather than read. A failed count counts as records held.
    static bool holdsItems(ModelContext& context);

    // Writes the document of what the container's files hold now to `path` (mode 0600). The
    // store is read on a worker thread, over connections of its own and in one read
    // transaction; the file is replaced only once the whole document is written, so a
    // failure leaves no document. Main thread.
    static QCoro::Task<Expected<void, Failure>> exportToFile(const ModelContainer& container, QString path);
    // The user's export: the same document, holding everything the user saved before it was
    // asked. What the context holds is saved first; while the store's files do not hold yet what
    // the user saved (another program or a long pass holds their write lock), the export waits
    // for it without holding the thread, `waiting` called once as it begins to. The end of the
    // run waits for it within its bound (see `giveUpUserExports`), the journal of the user's
    // writes still writing into the store meanwhile. From the moment it is asked until its file
    // is written or it fails in the open, its mark (`UnwrittenExportMark`) tells the next launch
    // of an export the run left unwritten. Fails, writing nothing, when the end gave it up or the
    // journal stopped first. Main thread; `context` outlives the task.
    static QCoro::Task<Expected<void, Failure>> exportEverythingSaved(ModelContext& context, QString path,
                                                                      std::function<void()> waiting);

    // An export the user asked that is not over yet.
    struct UserExport {
        quint64 id = 0;
        QString path;
        bool writing = false; // the store holds what it waited for; its file is being written
    };
    // This run's user exports not over yet, in the order they were asked. Main thread.
    static QList<UserExport> userExportsUnderWay();
    // The end of the run waits no longer for them: those being written stop at their next entry,
    // writing nothing, and those waiting for the store will not be written. Their marks stay for
    // the next launch. Main thread.
    static void giveUpUserExports();
};

} // namespace tirn
