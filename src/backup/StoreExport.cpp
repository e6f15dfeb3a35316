/*
 * Turns the store's records into the sorted lists of an exchange document. `Kind` says for each
 * entry type how a record is converted, keyed and left out, and `scan` feeds the records in row
 * order to one of two paths. `forEachSorted` holds the converted entries in memory, sorts them and
 * hands them to a visitor. `writeSorted` encodes them into a scratch file, sorts only the keys,
 * and copies the texts into the final writer. `document` reads no list itself: it stores callbacks
 * that run `writeSorted` when the document is written.
 */
#include "backup/StoreExport.h"

#include "backup/DataBackup.h"
#include "base/RunEnd.h"
#include "core/BackupStats.h"
#include "core/StatsSnapshot.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/TransformationStat.h"
#include "model/store/ModelContext.h"

#include <QDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace tirn {

namespace {

// Where an entry goes in its list: by key, then `then`, then the order SQLite gave.
struct SortKey {
    // The identifier the list is ordered by: the record's own `id`, or for a tombstone the
    // `recordID` it carries.
    QUuid key;
    // The deletion moment in milliseconds for tombstones, 0 for the other kinds, which then fall
    // through to `sequence`.
    qint64 then = 0;
    // Rank among the records kept by `scan`, filled in by the reader. It settles equal keys, since
    // std::sort does not keep equal elements in their original order.
    qint64 sequence = 0;
    qint64 offset = 0; // in the scratch file
    qint64 length = 0;
};

// The order of the upper-case text of the identifiers, which is that of their bytes.
bool keyBefore(const SortKey& a, const SortKey& b)
{
    // Comparing these fields as numbers matches comparing fixed-width upper-case hexadecimal: 9
    // comes before 10 just as "00000009" comes before "0000000A".
    const auto ka = std::tie(a.key.data1, a.key.data2, a.key.data3);
    const auto kb = std::tie(b.key.data1, b.key.data2, b.key.data3);
    if (ka != kb)
        return ka < kb;
    // The last eight bytes are compared as unsigned bytes, from left to right, which is also their
    // order in the text.
    const int tail = std::memcmp(a.key.data4, b.key.data4, sizeof a.key.data4);
    if (tail != 0)
        return tail < 0;
    // Two tombstones of one record deleted at 1000 and 2000 ms come out in that order; with equal
    // dates, the row read first goes first.
    return std::tie(a.then, a.sequence) < std::tie(b.then, b.sequence);
}

// How each kind is read: its record type, its entry, its sort key, and the records left out.
template <typename DTO>
struct Kind;

// Covers the kinds sorted by `id` alone with nothing left out. The zeros after the identifier are
// `then`, `sequence`, `offset` and `length`; the readers fill in the last three as needed.
#define TIRN_EXPORT_KIND(dto, record, make, list)                                                                      \
    template <>                                                                                                        \
    struct Kind<dto> {                                                                                                 \
        using Record = record;                                                                                         \
        static constexpr const char* name = list;                                                                      \
        static dto convert(const Record& r) { return DataBackup::make(r); }                                            \
        static SortKey key(const Record& r) { return {r.id, 0, 0, 0, 0}; }                                             \
        static bool skip(const Record&) { return false; }                                                              \
    }

TIRN_EXPORT_KIND(PromptDTO, PromptPreset, makePromptDTO, "prompts");
TIRN_EXPORT_KIND(ModeDTO, TranscriptionMode, makeModeDTO, "modes");
TIRN_EXPORT_KIND(NoteDTO, Note, makeNoteDTO, "notes");
TIRN_EXPORT_KIND(DictionaryDTO, DictionaryEntry, makeDictionaryDTO, "dictionary");
TIRN_EXPORT_KIND(LearningDTO, LearningSuggestion, makeLearningDTO, "learning");
TIRN_EXPORT_KIND(UsageDTO, APIUsageRecord, makeUsageDTO, "usage");
TIRN_EXPORT_KIND(TransformStatDTO, TransformationStat, makeTransformStatDTO, "transformStats");
TIRN_EXPORT_KIND(MonthlyBucketDTO, MonthlyStatsBucket, makeMonthlyBucketDTO, "statsBuckets");
TIRN_EXPORT_KIND(DailyUsageBucketDTO, DailyUsageBucket, makeDailyUsageBucketDTO, "usageBuckets");
#undef TIRN_EXPORT_KIND

// Spelled out rather than made by the macro because this kind leaves some records out.
template <>
struct Kind<TranscriptionDTO> {
    using Record = Transcription;
    static constexpr const char* name = "transcriptions";
    static TranscriptionDTO convert(const Record& r) { return DataBackup::makeTranscriptionDTO(r); }
    static SortKey key(const Record& r) { return {r.id, 0, 0, 0, 0}; }
    // Still waiting for the offline queue: not part of the history yet.
    static bool skip(const Record& r) { return r.isOfflinePending(); }
};

// Spelled out because its key differs: several tombstones may share a `recordID`, so the deletion
// date takes part in the order.
template <>
struct Kind<TombstoneDTO> {
    using Record = DeletionTombstone;
    static constexpr const char* name = "tombstones";
    static TombstoneDTO convert(const Record& r) { return DataBackup::makeTombstoneDTO(r); }
    static SortKey key(const Record& r) { return {r.recordID, r.deletedAt.toMSecsSinceEpoch(), 0, 0, 0}; }
    static bool skip(const Record&) { return false; }
};

// Every record of the kind in the order SQLite keeps them (row number), pending ones after.
template <typename DTO>
Expected<void, StoreError> scan(ModelContext& context,
                                const std::function<void(const typename Kind<DTO>::Record&)>& visit)
{
    using Record = typename Kind<DTO>::Record;
    // Skipped records never reach `visit`, so the ranks the callers count have no gaps.
    return context.enumerate<Record>(FetchDescriptor<Record>{}, [&visit](const Record& r) {
        if (!Kind<DTO>::skip(r))
            visit(r);
    });
}

// A failed read returns success without calling `visit` at all, even if some records had already
// been collected. The visitor runs only after the whole kind has been read and sorted.
template <typename DTO>
Expected<void, BackupCodingError> forEachSorted(ModelContext& context, const StoreExport::Visit<DTO>& visit)
{
    std::vector<std::pair<SortKey, DTO>> entries;
    if (!scan<DTO>(context, [&entries](const typename Kind<DTO>::Record& r) {
            SortKey key = Kind<DTO>::key(r);
            // The size before the insertion is the entry's rank: 0 for the first, 1 for the
            // second.
            key.sequence = qint64(entries.size());
            entries.emplace_back(key, Kind<DTO>::convert(r));
        }))
        return {};
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return keyBefore(a.first, b.first); });
    for (const auto& entry : entries) {
        if (auto visited = visit(entry.second); !visited)
            return visited;
    }
    return {};
}

// Stopping is reported as an I/O failure of the list, so that a cut-short copy cannot pass for a
// complete one with fewer entries.
BackupCodingError endOfTheRun(const QString& list)
{
    return BackupCodingError::ioFailed(list, QStringLiteral("copie interrompue par la fermeture de Tirn"));
}

// Writes the kind's entries, in order, inside the list's brackets: each entry is encoded
// once, while its record is at hand, into the scratch file, then copied into place.
template <typename DTO>
Expected<void, BackupCodingError> writeSorted(ModelContext& context, const QString& scratchDir,
                                              const StoreExport::Stop& cutShort, BackupJsonWriter& w)
{
    const QString list = QString::fromLatin1(Kind<DTO>::name);
    // A unique file for each list, removed when `scratch` goes out of scope, on the error paths
    // too.
    QTemporaryFile scratch(QDir(scratchDir).filePath(QStringLiteral(".tirn-export-XXXXXX")));
    // Unbuffered: entries are read back one by one at scattered places, and a buffered read
    // would fetch a whole buffer for each.
    if (!static_cast<QFile&>(scratch).open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return unexpected(BackupCodingError::ioFailed(list, scratch.errorString()));
    // Entries sit two levels deep: in the list, in the document (itself maybe nested).
    BackupJsonWriter entryWriter(&scratch, 2 + w.depth());
    std::vector<SortKey> keys;
    // Kept outside the visitor, which returns nothing and so cannot end the enumeration. Once this
    // is set, the remaining records are passed over without being encoded.
    std::optional<BackupCodingError> failure;
    const auto read = scan<DTO>(context, [&](const typename Kind<DTO>::Record& r) {
        if (failure)
            return;
        if (cutShort()) {
            failure = endOfTheRun(list);
            return;
        }
        SortKey key = Kind<DTO>::key(r);
        key.sequence = qint64(keys.size());
        // The position before and after the entry gives its slice of the file. Entries of 120 and
        // 80 bytes get offsets 0 and 120. The offset has to count from the start of the file, as
        // `seek` uses it below.
        key.offset = entryWriter.position();
        if (auto written = BackupCodec::writeEntry(Kind<DTO>::convert(r), entryWriter, list, qsizetype(keys.size()));
            !written) {
            failure = written.error();
            return;
        }
        key.length = entryWriter.position() - key.offset;
        keys.push_back(key);
    });
    // Looked at before the result of the read, so that a stop or an encoding error is returned
    // even if the read failed as well.
    if (failure)
        return unexpected(*failure);
    // The last bytes may still be in the writer; they must be in the file before the slices are
    // read back.
    if (!entryWriter.flush())
        return unexpected(BackupCodingError::ioFailed(list, scratch.errorString()));
    // Nothing has gone to `w` yet, so a failed read leaves the list empty rather than partial.
    if (!read)
        return {};
    // Only the keys move; the encoded entries stay where they were written in the scratch file.
    std::sort(keys.begin(), keys.end(), keyBefore);
    QByteArray bytes;
    for (const SortKey& key : keys) {
        // Asked again for each entry, since copying a long list back also takes time. By now `w`
        // may hold part of the list, so the caller must drop the output on this error.
        if (cutShort())
            return unexpected(endOfTheRun(list));
        bytes.resize(key.length);
        // A short read counts as a failure: a truncated slice would break the JSON.
        if (!scratch.seek(key.offset) || scratch.read(bytes.data(), key.length) != key.length)
            return unexpected(BackupCodingError::ioFailed(list, scratch.errorString()));
        // The slice is finished JSON, already indented for its place, so it goes in without being
        // encoded again.
        w.rawValue(bytes);
    }
    return {};
}

// The directory and the stop test are copied into the callback, but the context is held by
// reference. The store is read when the callback runs, not here.
template <typename DTO>
BackupCodec::Document::EntryWriter entries(ModelContext& context, const QString& scratchDir,
                                           const StoreExport::Stop& stop)
{
    return [&context, scratchDir, stop](BackupJsonWriter& w) { return writeSorted<DTO>(context, scratchDir, stop, w); };
}

} // namespace

// Ties each public `forEach` to the local template. A new kind needs a `Kind`, a line below, a
// declaration in the header and, to be exported, a list in `document`.
#define TIRN_EXPORT_FOR_EACH(dto)                                                                                      \
    template <>                                                                                                        \
    Expected<void, BackupCodingError> StoreExport::forEach<dto>(ModelContext & context, const Visit<dto>& visit)       \
    {                                                                                                                  \
        return forEachSorted<dto>(context, visit);                                                                     \
    }

TIRN_EXPORT_FOR_EACH(PromptDTO)
TIRN_EXPORT_FOR_EACH(ModeDTO)
TIRN_EXPORT_FOR_EACH(NoteDTO)
TIRN_EXPORT_FOR_EACH(DictionaryDTO)
TIRN_EXPORT_FOR_EACH(TranscriptionDTO)
TIRN_EXPORT_FOR_EACH(LearningDTO)
TIRN_EXPORT_FOR_EACH(UsageDTO)
TIRN_EXPORT_FOR_EACH(TombstoneDTO)
TIRN_EXPORT_FOR_EACH(TransformStatDTO)
TIRN_EXPORT_FOR_EACH(MonthlyBucketDTO)
TIRN_EXPORT_FOR_EACH(DailyUsageBucketDTO)
#undef TIRN_EXPORT_FOR_EACH

bool StoreExport::endHasBegun()
{
    return RunEnd::begun();
}

// Gives every list its own callback with the same context, directory and stop test, so each list
// is scanned separately when its turn to be written comes.
BackupCodec::Document StoreExport::document(ModelContext& context, const QDateTime& exportedAt,
                                            const QString& scratchDir, const Stop& stop)
{
    BackupCodec::Document d;
    d.schema = 1;
    d.app = QStringLiteral("Tirn");
    d.exportedAt = exportedAt;
    d.prompts = entries<PromptDTO>(context, scratchDir, stop);
    d.modes = entries<ModeDTO>(context, scratchDir, stop);
    d.notes = entries<NoteDTO>(context, scratchDir, stop);
    d.dictionary = entries<DictionaryDTO>(context, scratchDir, stop);
    d.transcriptions = entries<TranscriptionDTO>(context, scratchDir, stop);
    d.learning = entries<LearningDTO>(context, scratchDir, stop);
    d.usage = entries<UsageDTO>(context, scratchDir, stop);
    // Computed at once, unlike the lists around it: a record added before the document is written
    // can appear in its list without being counted here.
    d.stats = BackupStats::compute(context, exportedAt);
    d.tombstones = entries<TombstoneDTO>(context, scratchDir, stop);
    d.transformStats = entries<TransformStatDTO>(context, scratchDir, stop);
    d.statsBuckets = entries<MonthlyBucketDTO>(context, scratchDir, stop);
    d.usageBuckets = entries<DailyUsageBucketDTO>(context, scratchDir, stop);
    // The layouts do not come from `context`. When there are none the member stays unset, while
    // their date is filled in either way.
    const WidgetLayouts layouts = loadWidgetLayouts();
    if (!layouts.isEmpty())
        d.widgetLayouts = layouts;
    d.widgetLayoutsUpdatedAt = widgetLayoutsUpdatedAt();
    return d;
}

} // namespace tirn
