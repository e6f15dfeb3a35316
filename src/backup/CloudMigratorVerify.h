#pragma once

#include <QtGlobal>

#include <qcoro/qcorotask.h>

namespace tirn {

class ModelContext;

namespace CloudMigrator {

// Whether every record of the older store arrived in the synced one, by identifier
// and kind: returns how many are missing (0: the copy is complete) and logs one line per
// kind that lacks some, and one per missing dictation. A note, mode, preset or dictionary
// entry named by a tombstone of the cloud store is not missing, nor a dictation purged more
// than 60 days ago whose month (of its creation, local time) has a cloud aggregate. A
// failed read of the cloud store counts as no rows there; a kind of the older store that
// cannot be read counts as one missing record and is logged by name, so such a copy never
// passes. Reads the two stores' files (saved records) on a worker; logs on the main thread.
// Changes nothing. Main thread.
QCoro::Task<qint64> verify(ModelContext& legacy, ModelContext& cloud);

} // namespace CloudMigrator

} // namespace tirn
