#include "stats/DuplicateStatPurge.h"

#include "base/DebugLog.h"
#include "base/SettingsSuite.h"
#include "model/TransformationStat.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "speech/local/SharedTask.h"
#include "stats/PagedWalk.h"

#include <QElapsedTimer>
#include <QHash>

#include <optional>

namespace tirn::DuplicateStatPurge {

namespace {

constexpr qsizetype pageSize = 2000;
constexpr qsizetype rescanAbove = 20000;

// The values kept for one `id`.
struct UniqueStat {
    qint64 fixCount = 0;
    qint64 wordCount = 0;
    QString source;
    QDateTime createdAt;
};

std::optional<SharedTask<bool>>& running()
{
    static std::optional<SharedTask<bool>> task;
    return task;
}

QCoro::Task<bool> purgeTask(ModelContext* context)
{
    co_await run(*context);
    co_return true;
}

// Replaces exactly the rows that were read by one row per `id`, in one save: a row the scan
// never saw (written during a pause, or past a failed page) is left as it is, and a failed
// save changes nothing. A context of its own, so that nothing of a failed attempt stays
// pending in the caller's.
bool replace(ModelContainer& container, const std::vector<qint64>& readRows, const QHash<QUuid, UniqueStat>& kept)
{
    const std::unique_ptr<ModelContext> replacement = container.makeContext();
    replacement->removeRows(TransformationStat::recordType(), readRows);
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        auto stat = std::make_shared<TransformationStat>(it->fixCount, it->wordCount, it->source, it->createdAt);
        stat->id = it.key();
        replacement->insert(stat);
    }
    return replacement->save().has_value();
}

} // namespace

QCoro::Task<> runSingleFlight(ModelContext& context)
{
    if (running() && !running()->isFinished()) {
        const SharedTask<bool> current = *running();
        co_await current.result();
        co_return;
    }
    ModelContext* target = &context;
    const SharedTask<bool> task = SharedTask<bool>::start([target](CancellationToken) { return purgeTask(target); });
    running() = task;
    co_await task.result();
    if (running() && running()->sameTask(task))
        running().reset();
}

QCoro::Task<> run(ModelContext& context)
{
    const qsizetype count = context.fetchCount<TransformationStat>().value_or(0);
    if (count == 0)
        co_return;
    const SettingsSuite settings = SettingsSuite::standard();
    const QString flag = QString::fromLatin1(doneKey);
    if (settings.boolean(flag) == true && count <= rescanAbove)
        co_return;

    StorePassLock::Hold turn = co_await context.container().passLock().acquire();
    QElapsedTimer elapsed;
    elapsed.start();
    QHash<QUuid, UniqueStat> kept;
    std::vector<qint64> readRows;
    using Row = std::shared_ptr<TransformationStat>;
    const std::function<void(const Row&)> keepEarliest = [&](const Row& row) {
        readRows.push_back(row->persistentModelID().rowID);
        auto found = kept.find(row->id);
        if (found == kept.end() || row->createdAt < found->createdAt)
            kept.insert(row->id, UniqueStat{row->fixCount, row->wordCount, row->source, row->createdAt});
    };
    std::vector<ColumnMatch> everyRow;
    co_await walkPages<TransformationStat>(context, std::move(everyRow), pageSize, keepEarliest);

    const qsizetype before = qsizetype(readRows.size());
    const qsizetype after = kept.size();
    if (before > after && !replace(context.container(), readRows, kept))
        co_return; // the flag stays unset: the next call tries again
    settings.setBoolean(flag, true);
    if (before > after)
        debugLog(QStringLiteral("PURGE TransformationStat : %1 doublons supprimés (%2 → %3) en %4 s")
                     .arg(before - after)
                     .arg(before)
                     .arg(after)
                     .arg(QString::number(double(elapsed.elapsed()) / 1000.0, 'f', 1)),
                 QStringLiteral("SYNC"));
}

} // namespace tirn::DuplicateStatPurge
