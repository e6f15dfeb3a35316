#include "backup/StoreExport.h"

#include "backup/DataBackup.h"
#include "core/BackupStats.h"
#include "core/StatsSnapshot.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/ModelContext.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/TransformationStat.h"

namespace tirn {

namespace {

// Pages through every record of T by the key column `keyName` (member `key`), then by
// `then` and the row number. A page starts at the last key seen (">="), skipping the rows of
// that key already handed over: rows may share a key, and a page may end among them.
template <typename T, typename DTO, typename Convert>
Expected<void, BackupCodingError> page(ModelContext& context, QUuid T::*key, const char* keyName,
                                       std::optional<SortDescriptor<T>> then, Convert convert,
                                       const StoreExport::Visit<DTO>& visit, bool (*skip)(const T&) = nullptr)
{
    const QString column = QString::fromLatin1(keyName);
    std::optional<QUuid> lastKey;
    qsizetype seenWithLastKey = 0;
    for (;;) {
        FetchDescriptor<T> d;
        d.sortBy.push_back(SortDescriptor<T>::by(key));
        if (then)
            d.sortBy.push_back(*then);
        if (lastKey)
            d.where.push_back(ColumnMatch::greaterOrEqual(column, *lastKey));
        d.fetchLimit = StoreExport::pageSize + seenWithLastKey;
        auto rows = context.fetch<T>(d);
        if (!rows)
            return {};
        const std::optional<QUuid> startKey = lastKey;
        const qsizetype alreadySeen = seenWithLastKey;
        qsizetype skipped = 0;
        qsizetype fresh = 0;
        for (const auto& row : *rows) {
            if (startKey && (*row).*key == *startKey && skipped < alreadySeen) {
                ++skipped;
                continue;
            }
            ++fresh;
            if ((*row).*key == lastKey)
                ++seenWithLastKey;
            else {
                lastKey = (*row).*key;
                seenWithLastKey = 1;
            }
            if (skip && skip(*row))
                continue;
            if (auto visited = visit(convert(*row)); !visited)
                return visited;
        }
        if (fresh == 0 || qsizetype(rows->size()) < *d.fetchLimit)
            return {};
    }
}

bool isOfflinePending(const Transcription& t) { return t.isOfflinePending(); }

template <typename DTO>
BackupCodec::Document::EntryWriter entries(ModelContext& context, const char* list)
{
    const QString name = QString::fromLatin1(list);
    return [&context, name](BackupJsonWriter& w) {
        qsizetype index = 0;
        return StoreExport::forEach<DTO>(context, [&](const DTO& entry) {
            return BackupCodec::writeEntry(entry, w, name, index++);
        });
    };
}

} // namespace

template <>
Expected<void, BackupCodingError> StoreExport::forEach<PromptDTO>(ModelContext& c, const Visit<PromptDTO>& visit)
{
    return page<PromptPreset, PromptDTO>(c, &PromptPreset::id, "id", std::nullopt, &DataBackup::makePromptDTO, visit);
}

template <>
Expected<void, BackupCodingError> StoreExport::forEach<ModeDTO>(ModelContext& c, const Visit<ModeDTO>& visit)
{
    return page<TranscriptionMode, ModeDTO>(c, &TranscriptionMode::id, "id", std::nullopt, &DataBackup::makeModeDTO, visit);
}

template <>
Expected<void, BackupCodingError> StoreExport::forEach<NoteDTO>(ModelContext& c, const Visit<NoteDTO>& visit)
{
    return page<Note, NoteDTO>(c, &Note::id, "id", std::nullopt, &DataBackup::makeNoteDTO, visit);
}

template <>
Expected<void, BackupCodingError> StoreExport::forEach<DictionaryDTO>(ModelContext& c, const Visit<DictionaryDTO>& visit)
{
    return page<DictionaryEntry, DictionaryDTO>(c, &DictionaryEntry::id, "id", std::nullopt, &DataBackup::makeDictionaryDTO, visit);
}

template <>
Expected<void, BackupCodingError> StoreExport::forEach<TranscriptionDTO>(ModelContext& c, const Visit<TranscriptionDTO>& visit)
{
    // The few dictations waiting for the offline queue are skipped here rather than in SQL:
    // a condition on their indexed column would lead SQLite away from the order of `id`.
    return page<Transcription, TranscriptionDTO>(c, &Transcription::id, "id", std::nullopt, &DataBackup::makeTranscriptionDTO,
                                                 visit, &isOfflinePending);
}

template <>
Expected<void, BackupCodingError> StoreExport::forEach<LearningDTO>(ModelContext& c, const Visit<LearningDTO>& visit)
{
    return page<LearningSuggestion, LearningDTO>(c, &LearningSuggestion::id, "id", std::nullopt, &DataBackup::makeLearningDTO, visit);
}

template <>
Expected<void, BackupCodingError> StoreExport::forEach<UsageDTO>(ModelContext& c, const Visit<UsageDTO>& visit)
{
    return page<APIUsageRecord, UsageDTO>(c, &APIUsageRecord::id, "id", std::nullopt, &DataBackup::makeUsageDTO, visit);
}

template <>
Expected<void, BackupCodingError> StoreExport::forEach<TombstoneDTO>(ModelContext& c, const Visit<TombstoneDTO>& visit)
{
    return page<DeletionTombstone, TombstoneDTO>(c, &DeletionTombstone::recordID, "recordID",
                                                 SortDescriptor<DeletionTombstone>::by(&DeletionTombstone::deletedAt),
                                                 &DataBackup::makeTombstoneDTO, visit);
}

template <>
Expected<void, BackupCodingError> StoreExport::forEach<TransformStatDTO>(ModelContext& c, const Visit<TransformStatDTO>& visit)
{
    return page<TransformationStat, TransformStatDTO>(c, &TransformationStat::id, "id", std::nullopt,
                                                      &DataBackup::makeTransformStatDTO, visit);
}

template <>
Expected<void, BackupCodingError> StoreExport::forEach<MonthlyBucketDTO>(ModelContext& c, const Visit<MonthlyBucketDTO>& visit)
{
    return page<MonthlyStatsBucket, MonthlyBucketDTO>(c, &MonthlyStatsBucket::id, "id", std::nullopt,
                                                      &DataBackup::makeMonthlyBucketDTO, visit);
}

template <>
Expected<void, BackupCodingError> StoreExport::forEach<DailyUsageBucketDTO>(ModelContext& c, const Visit<DailyUsageBucketDTO>& visit)
{
    return page<DailyUsageBucket, DailyUsageBucketDTO>(c, &DailyUsageBucket::id, "id", std::nullopt,
                                                       &DataBackup::makeDailyUsageBucketDTO, visit);
}

BackupCodec::Document StoreExport::document(ModelContext& context, const QDateTime& exportedAt)
{
    BackupCodec::Document d;
    d.schema = 1;
    d.app = QStringLiteral("Tirn");
    d.exportedAt = exportedAt;
    d.prompts = entries<PromptDTO>(context, "prompts");
    d.modes = entries<ModeDTO>(context, "modes");
    d.notes = entries<NoteDTO>(context, "notes");
    d.dictionary = entries<DictionaryDTO>(context, "dictionary");
    d.transcriptions = entries<TranscriptionDTO>(context, "transcriptions");
    d.learning = entries<LearningDTO>(context, "learning");
    d.usage = entries<UsageDTO>(context, "usage");
    d.stats = BackupStats::compute(context, exportedAt);
    d.tombstones = entries<TombstoneDTO>(context, "tombstones");
    d.transformStats = entries<TransformStatDTO>(context, "transformStats");
    d.statsBuckets = entries<MonthlyBucketDTO>(context, "statsBuckets");
    d.usageBuckets = entries<DailyUsageBucketDTO>(context, "usageBuckets");
    const WidgetLayouts layouts = loadWidgetLayouts();
    if (!layouts.isEmpty())
        d.widgetLayouts = layouts;
    d.widgetLayoutsUpdatedAt = widgetLayoutsUpdatedAt();
    return d;
}

} // namespace tirn
