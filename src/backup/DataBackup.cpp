#include "backup/DataBackup.h"

#include "model/DeletionTombstone.h"

namespace tirn {

QString DataBackup::typeRaw(TombstoneKind kind) { return DeletionTombstone::typeRawOf(kind); }

void DataBackup::recordDeletion(const QUuid& recordID, TombstoneKind kind, const QDateTime& deletedAt, ModelContext& context)
{
    DeletionTombstone::record(recordID, kind, deletedAt, context);
}

} // namespace tirn
