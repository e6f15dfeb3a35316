#include "backup/DataBackup.h"

#include "model/DeletionTombstone.h"
#include "model/ModelContext.h"

namespace tirn {

QString DataBackup::typeRaw(TombstoneKind kind)
{
    switch (kind) {
    case TombstoneKind::note: return QStringLiteral("note");
    case TombstoneKind::mode: return QStringLiteral("mode");
    case TombstoneKind::prompt: return QStringLiteral("prompt");
    case TombstoneKind::dictionary: return QStringLiteral("dictionary");
    }
    return QString();
}

void DataBackup::recordDeletion(const QUuid& recordID, TombstoneKind kind, const QDateTime& deletedAt, ModelContext& context)
{
    // A failed fetch only means a new tombstone: a deletion is never left untraced.
    FetchDescriptor<DeletionTombstone> sameRecord;
    sameRecord.where = {ColumnMatch::equal(QStringLiteral("recordID"), recordID)};
    const auto existing = context.fetch<DeletionTombstone>(sameRecord);
    if (existing) {
        for (const auto& tombstone : *existing) {
            if (tombstone->recordID != recordID)
                continue;
            if (deletedAt > tombstone->deletedAt)
                tombstone->deletedAt = deletedAt;
            tombstone->typeRaw = typeRaw(kind);
            return;
        }
    }
    context.insert(std::make_shared<DeletionTombstone>(recordID, typeRaw(kind), deletedAt));
}

} // namespace tirn
