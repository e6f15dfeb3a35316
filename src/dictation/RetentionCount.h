#pragma once

#include <QDateTime>
#include <QFuture>

#include <optional>

namespace tirn {

class ModelContainer;
class ModelContext;

// What a retention period would take away if it were chosen now, counted by SQLite: the
// dictations whose text the purge would empty, or the unstarred notes it would delete.
enum class RetentionTarget { dictations, notes };

// The count over `context` (its unsaved changes included) for a period of `days` (below 1
// keeps everything: 0), the cut-off taken back from `now`; nothing when the store refuses the
// count. Disk, on the context's thread.
std::optional<qsizetype> countExpiring(ModelContext& context, RetentionTarget target, qint64 days,
                                       const QDateTime& now);

// The same count over the saved store, on a worker with a reader of its own, the cut-off
// taken from the clock now. Nothing when the store cannot be read.
QFuture<std::optional<qsizetype>> countExpiringLater(const ModelContainer& container, RetentionTarget target,
                                                     qint64 days);

} // namespace tirn
