#pragma once

#include "model/DeletionTombstone.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace tirn {

class ModelContext;

// The exchange of user data (export, import, tombstones).
class DataBackup {
public:
    // The kind of a deleted record, as stored in a tombstone's `typeRaw`.
    using TombstoneKind = DeletionTombstone::Kind;
    static QString typeRaw(TombstoneKind kind);

    // Keeps one tombstone per deleted record on this device: moves an existing one's date
    // forward (never back) and sets its kind, or inserts a new one. Does not save: the
    // caller deletes the record and saves. Never fails. Main thread.
    static void recordDeletion(const QUuid& recordID, TombstoneKind kind, const QDateTime& deletedAt, ModelContext& context);
};

} // namespace tirn
