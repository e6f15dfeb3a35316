/*
 * Counts what a retention period would take away, without changing anything. `countExpiring` runs
 * the count on a context it is given; `countExpiringLater` runs the same count on a worker,
 * through a reader opened on copies of the container's configurations. The conditions repeat those
 * of the purges in RetentionPurge.cpp and must change with them, or the number announced would
 * differ from what is removed.
 */
#include "dictation/RetentionCount.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/WorkerPool.h"
#include "model/Note.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace tirn {

namespace {

// One thread: counts asked in a row wait for each other rather than share the disk.
QThreadPool& countPool()
{
    static QThreadPool& pool = newOwnPool(QStringLiteral("tirn-retention-count"), 1);
    return pool;
}

} // namespace

std::optional<qsizetype> countExpiring(ModelContext& context, RetentionTarget target, qint64 days, const QDateTime& now)
{
    // Without this, 0 would count everything dated before now, and -7 would put the cut-off a week
    // ahead.
    if (days < 1)
        return 0;
    // For 30 days the cut-off lies 30 × 86400 = 2592000 seconds before `now`. The comparison is
    // strict: a row dated exactly then is not counted.
    const QDateTime limit = now.addSecs(-days * 86400);
    if (target == RetentionTarget::dictations) {
        FetchDescriptor<Transcription> live;
        // Dictations already emptied keep their row, so they are left out by their `purgedAt`.
        live.where = {ColumnMatch::isNull(QStringLiteral("purgedAt")),
                      ColumnMatch::less(QStringLiteral("createdAt"), limit)};
        const auto counted = context.fetchCount(live);
        return counted ? std::optional<qsizetype>(*counted) : std::nullopt;
    }
    FetchDescriptor<Note> ordinary;
    ordinary.where = {ColumnMatch::equal(QStringLiteral("isFavorite"), false),
                      ColumnMatch::less(QStringLiteral("updatedAt"), limit)};
    const auto counted = context.fetchCount(ordinary);
    // A refused count stays distinct from 0, which means that nothing would go.
    return counted ? std::optional<qsizetype>(*counted) : std::nullopt;
}

QFuture<std::optional<qsizetype>> countExpiringLater(const ModelContainer& container, RetentionTarget target,
                                                     qint64 days)
{
    std::vector<StoreConfiguration> configurations = container.configurations();
    // A reader writes nothing, so it has no journal to keep.
    for (auto& config : configurations)
        config.journal.reset();
    // Taken before the task is queued, so a wait behind another count does not move the cut-off.
    const QDateTime now = Clock::now();
    return QtConcurrent::run(&countPool(), [configurations, target, days, now]() -> std::optional<qsizetype> {
        std::optional<qsizetype> count;
        const auto read = ModelContainer::readConsistently(
            configurations, [&](ModelContext& context) { count = countExpiring(context, target, days, now); });
        // Two failures meet here: the store could not be read, or it was read but refused the
        // count. Only the first has an error to log, hence the choice of text below.
        if (!read || !count) {
            debugLog(QStringLiteral("APP rétention: décompte illisible — ")
                         + (read ? QStringLiteral("compte refusé") : read.error().localizedDescription()),
                     QStringLiteral("PURGE"));
            return std::nullopt;
        }
        return count;
    });
}

} // namespace tirn
