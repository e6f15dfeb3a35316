#pragma once

#include <QHash>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace tirn {

class DailyUsageBucket;
class ModelContext;
class MonthlyStatsBucket;

// The store's launch-time upkeep: old purged dictations and old usage records are folded
// into monthly and daily aggregates (so that long-term statistics stay complete while the
// store stays small), and, once per application version, data of earlier versions is
// repaired. Called on the main thread with the store's main context; the steps read and
// write the rows on a worker, over connections of its own, a page of a few hundred rows at a
// time, each page saved there, so the main thread only waits between pages.
namespace DatabaseMaintenance {

struct PassCounts {
    qint64 purged = 0; // purged dictations folded (or dropped as copies)
    qint64 texts = 0;  // dictations that lost redundant text layers
    qint64 usages = 0; // usage records folded (or dropped as copies)
    bool operator==(const PassCounts&) const = default;
};

// This build's version, as the user sees it.
QString currentAppVersion();
// Whether the full pass is due: it never completed, or it last ran for another version
// (a build without a version runs it only until it first completes).
bool needsFullMaintenance(const QString& version = currentAppVersion());
// Records a completed full pass (for `version` when it is not empty).
void markDone(const QString& version = currentAppVersion());

// The full pass (markers, folds, text layers, one save, widget totals, summary line) and the
// recurring one (folds only; saves and logs only when they found something). Each waits
// for the container's pass lock and holds it to its end.
QCoro::Task<PassCounts> runFullPass(ModelContext& context);
QCoro::Task<> runRecurringPass(ModelContext& context);
// The pass that is due, then what waits for it.
QCoro::Task<> runDuePass(ModelContext& context);

// The steps, for callers that hold the pass lock. Each saves what the context holds first,
// then saves its pages on a worker, one after the other, while the context's saves wait for
// the page under way; the context's objects take what each page wrote.
QCoro::Task<qint64> resetFallbackMarkers(ModelContext& context);
QCoro::Task<qint64> dedupeTextLayers(ModelContext& context);
QCoro::Task<qint64> aggregatePurgedTranscriptions(ModelContext& context);
QCoro::Task<qint64> compactUsageRecords(ModelContext& context);

// The aggregate of a period within one page of a fold: from the cache, else the first stored
// one, else a new one inserted into the context. The cache gains the entry.
using MonthlyBucketCache = QHash<QString, std::shared_ptr<MonthlyStatsBucket>>;
using DailyBucketCache = QHash<QString, std::shared_ptr<DailyUsageBucket>>;
std::shared_ptr<MonthlyStatsBucket> monthlyBucket(qint64 year, qint64 month, MonthlyBucketCache& cache,
                                                  ModelContext& context);
std::shared_ptr<DailyUsageBucket> dailyBucket(qint64 year, qint64 month, qint64 day, DailyBucketCache& cache,
                                              ModelContext& context);

} // namespace DatabaseMaintenance

} // namespace tirn
