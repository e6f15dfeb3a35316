#pragma once

#include "backup/BackupCodec.h"
#include "backup/BackupPayload.h"

#include <QDateTime>

#include <functional>

namespace tirn {

class ModelContext;

// Reads a store's records kind by kind for the exchange document, in `id` order
// (tombstones by `recordID`, then date; rows that share a key in row order). SQLite reads
// each kind in row order, which is sequential on disk: walking the `id` index instead jumps
// across the whole file for every row. The order is made afterwards from small keys. A
// failed read gives no records of the kind, as a failed fetch does. Only reads; blocks on
// the disk.
class StoreExport {
public:
    template <typename DTO>
    using Visit = std::function<Expected<void, BackupCodingError>(const DTO&)>;

    // Hands every entry of the kind to `visit` in order, stopping at its first failure. Holds
    // the kind's entries in memory meanwhile.
    template <typename DTO>
    static Expected<void, BackupCodingError> forEach(ModelContext& context, const Visit<DTO>& visit);

    // Whether a copy of the whole store stops now, writing nothing; asked between its entries,
    // on the thread that writes it.
    using Stop = std::function<bool()>;
    // What stops a copy the end of the run does not wait for (a sync's upload, a safety copy): the
    // end's beginning, rather than keep the quit to its bound. The user's own export stops only
    // once the end gives up waiting for it (`DataBackup::giveUpUserExports`).
    static bool endHasBegun();

    // The document of the context, its lists read when it is written. Each entry is encoded
    // as it is read and kept in a scratch file in `scratchDir` until its place is known, so
    // that memory holds only the keys. `context` must outlive the document.
    static BackupCodec::Document document(ModelContext& context, const QDateTime& exportedAt, const QString& scratchDir,
                                          const Stop& stop = endHasBegun);
};

template <>
Expected<void, BackupCodingError> StoreExport::forEach<PromptDTO>(ModelContext&, const Visit<PromptDTO>&);
template <>
Expected<void, BackupCodingError> StoreExport::forEach<ModeDTO>(ModelContext&, const Visit<ModeDTO>&);
template <>
Expected<void, BackupCodingError> StoreExport::forEach<NoteDTO>(ModelContext&, const Visit<NoteDTO>&);
template <>
Expected<void, BackupCodingError> StoreExport::forEach<DictionaryDTO>(ModelContext&, const Visit<DictionaryDTO>&);
template <>
Expected<void, BackupCodingError> StoreExport::forEach<TranscriptionDTO>(ModelContext&, const Visit<TranscriptionDTO>&);
template <>
Expected<void, BackupCodingError> StoreExport::forEach<LearningDTO>(ModelContext&, const Visit<LearningDTO>&);
template <>
Expected<void, BackupCodingError> StoreExport::forEach<UsageDTO>(ModelContext&, const Visit<UsageDTO>&);
template <>
Expected<void, BackupCodingError> StoreExport::forEach<TombstoneDTO>(ModelContext&, const Visit<TombstoneDTO>&);
template <>
Expected<void, BackupCodingError> StoreExport::forEach<TransformStatDTO>(ModelContext&, const Visit<TransformStatDTO>&);
template <>
Expected<void, BackupCodingError> StoreExport::forEach<MonthlyBucketDTO>(ModelContext&, const Visit<MonthlyBucketDTO>&);
template <>
Expected<void, BackupCodingError> StoreExport::forEach<DailyUsageBucketDTO>(ModelContext&,
                                                                            const Visit<DailyUsageBucketDTO>&);

} // namespace tirn
