#pragma once

#include "backup/BackupCodingError.h"
#include "backup/BackupPayload.h"
#include "base/Expected.h"
#include "base/Failure.h"
#include "model/DeletionTombstone.h"
#include "model/ModelContext.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

class QIODevice;

namespace tirn {

class APIUsageRecord;
class DailyUsageBucket;
class DictionaryEntry;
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
    static void recordDeletion(const QUuid& recordID, TombstoneKind kind, const QDateTime& deletedAt, ModelContext& context);

    // The shown text of the error raised when the sync folder cannot be reached.
    enum class BackupError { iCloudUnavailable };
    static QString errorDescription(BackupError error);

    // Every record of one kind in the context, in no particular order; a failed fetch gives
    // none. Reads the whole kind: for the few small kinds, or off the main thread.
    template <typename T>
    static std::vector<std::shared_ptr<T>> fetchAll(ModelContext& context)
    {
        auto rows = context.fetch<T>();
        return rows ? std::move(*rows) : std::vector<std::shared_ptr<T>>();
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
    // All or nothing; the error names the failing member.
    static Expected<BackupPayload, BackupCodingError> decode(const QByteArray& bytes);

    // Writes the same document as `encode(makePayload(context, exportedAt))` to `out` as it
    // reads the store, so memory stays bounded whatever the store holds; each list passes
    // through a scratch file in `scratchDir` (removed afterwards). Blocks on the disk: a
    // worker's context.
    static Expected<void, Failure> writeDocument(ModelContext& context, const QDateTime& exportedAt, QIODevice& out,
                                                 const QString& scratchDir);

    // Writes the document of what the container's files hold now to `path` (mode 0600). The
    // store is read on a worker thread, over connections of its own and in one read
    // transaction; the file is replaced only once the whole document is written, so a
    // failure leaves no document. Main thread.
    static QCoro::Task<Expected<void, Failure>> exportToFile(const ModelContainer& container, QString path);
};

} // namespace tirn
