#pragma once

#include "backup/BackupCodec.h"
#include "backup/BackupPayload.h"

#include <QDateTime>
#include <functional>

namespace tirn {

class ModelContext;

// Reads a store's records kind by kind for the exchange document, in `id` order
// (tombstones by `recordID`, then date), a page at a time: each page is asked of SQLite
// after the last key of the one before, so neither memory nor the cost of a page grows
// with the store. A failed read ends the kind's list there, as a failed fetch gives no
// records. Only reads; blocks on the disk.
class StoreExport {
public:
    template <typename DTO>
    using Visit = std::function<Expected<void, BackupCodingError>(const DTO&)>;

    // Hands every entry of the kind to `visit`, stopping at its first failure.
    template <typename DTO>
    static Expected<void, BackupCodingError> forEach(ModelContext& context, const Visit<DTO>& visit);

    // The document of the context, its lists read when it is written. `context` must outlive it.
    static BackupCodec::Document document(ModelContext& context, const QDateTime& exportedAt);

    static constexpr qsizetype pageSize = 500;
};

template <> Expected<void, BackupCodingError> StoreExport::forEach<PromptDTO>(ModelContext&, const Visit<PromptDTO>&);
template <> Expected<void, BackupCodingError> StoreExport::forEach<ModeDTO>(ModelContext&, const Visit<ModeDTO>&);
template <> Expected<void, BackupCodingError> StoreExport::forEach<NoteDTO>(ModelContext&, const Visit<NoteDTO>&);
template <> Expected<void, BackupCodingError> StoreExport::forEach<DictionaryDTO>(ModelContext&, const Visit<DictionaryDTO>&);
template <> Expected<void, BackupCodingError> StoreExport::forEach<TranscriptionDTO>(ModelContext&, const Visit<TranscriptionDTO>&);
template <> Expected<void, BackupCodingError> StoreExport::forEach<LearningDTO>(ModelContext&, const Visit<LearningDTO>&);
template <> Expected<void, BackupCodingError> StoreExport::forEach<UsageDTO>(ModelContext&, const Visit<UsageDTO>&);
template <> Expected<void, BackupCodingError> StoreExport::forEach<TombstoneDTO>(ModelContext&, const Visit<TombstoneDTO>&);
template <> Expected<void, BackupCodingError> StoreExport::forEach<TransformStatDTO>(ModelContext&, const Visit<TransformStatDTO>&);
template <> Expected<void, BackupCodingError> StoreExport::forEach<MonthlyBucketDTO>(ModelContext&, const Visit<MonthlyBucketDTO>&);
template <> Expected<void, BackupCodingError> StoreExport::forEach<DailyUsageBucketDTO>(ModelContext&, const Visit<DailyUsageBucketDTO>&);

} // namespace tirn
