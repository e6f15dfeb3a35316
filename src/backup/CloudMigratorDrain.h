#pragma once

#include <QString>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

namespace tirn {

class ModelContext;

// On a computer that has moved, what the older store gained after the move is merged into the
// synced store once, and the older store's files are removed only when nothing of it
// can be lost: the synced store holds data, a safety backup is on disk and every record
// of the older store is found in the synced one.
namespace CloudMigrator {

// Merges the older store into `target` (its chunks, then what the document leaves out),
// checks the result and retires the older store when that is safe. A store that cannot be
// opened or read through fails the drain, which the next launch tries again; the files stay.
// Nothing happens on a computer that has not moved or already drained. Never fails.
// Main thread; the files are read and removed on workers.
QCoro::Task<> drainLegacyStore(ModelContext& target);

// Removes the older store's files (with "-wal", "-shm" and external data) when `target`
// holds data, a safety backup exists and `missing` (records of the older store absent from
// `target`) is 0; otherwise logs why they stay. The older store must be closed. Main thread;
// the files are removed on a worker.
QCoro::Task<> deleteLegacyStoreIfSafe(ModelContext& target, qint64 missing);

// "MIGRATION ancienne base supprimée (<size> libérés)" with the size as a file size.
QString retiredLine(qint64 freedBytes);

} // namespace CloudMigrator

} // namespace tirn
