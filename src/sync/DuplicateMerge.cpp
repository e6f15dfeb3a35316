#include "sync/DuplicateMerge.h"

#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/NotificationCenter.h"
#include "base/SqliteDatabase.h"
#include "model/APIUsageRecord.h"
#include "model/CloudDedupable.h"
#include "model/DailyUsageBucket.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/ModelContainer.h"
#include "model/ModelContext.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/TransformationStat.h"
#include "sync/CloudMigrator.h"

#include <QHash>
#include <QTimer>

#include <memory>
#include <vector>

#include <qcoro/qcorotimer.h>

namespace tirn::DuplicateMerge {

namespace {

using namespace std::chrono_literals;

// Groups merged between two returns of the thread to the event loop.
constexpr qint64 groupsPerYield = 50;

bool& runningFlag()
{
    static bool running = false;
    return running;
}

std::chrono::milliseconds& scheduleDelay()
{
    static std::chrono::milliseconds delay = 8s;
    return delay;
}

std::unique_ptr<QTimer>& pendingTimer()
{
    static std::unique_ptr<QTimer> timer;
    return timer;
}

std::function<void(ModelContainer&)>& statisticsRefresh()
{
    static std::function<void(ModelContainer&)> refresh;
    return refresh;
}

// The ids that more than one row may carry: those stored twice or more (pending deletes
// included; the fetch leaves them out) and those of unsaved inserts. Only their rows are
// read, so a store without duplicates costs one indexed scan per type.
template <CloudDedupable T>
std::vector<QUuid> candidateIDs(ModelContext& context)
{
    std::vector<QUuid> ids;
    const RecordType& type = T::recordType();
    const int storeIndex = context.container().storeIndex(type);
    if (storeIndex < 0)
        return ids;
    const QString table = SqliteDatabase::quoted(type.name());
    auto stored =
        context.container()
            .database(storeIndex)
            .query(QStringLiteral("SELECT \"id\" FROM %1 WHERE \"id\" IS NOT NULL GROUP BY \"id\" HAVING COUNT(*) > 1")
                       .arg(table));
    QSet<QUuid> seen;
    if (stored) {
        for (const auto& row : *stored)
            if (auto id = SqlCodec<QUuid>::decode(row.front()); id && !seen.contains(*id)) {
                seen.insert(*id);
                ids.push_back(*id);
            }
    }
    for (const auto& object : context.pendingInserts(type)) {
        const QUuid id = static_cast<const T&>(*object).id;
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.push_back(id);
        }
    }
    return ids;
}

// One pass's merges: those saved, and those made since the last save. A save that fails
// undoes the unsaved ones, so the store and the context agree and the next pass finds those
// groups again; the pass stops there.
struct PassState {
    Result saved;
    Result pending;
    bool failed = false;

    // Saves the merges made since the last save.
    void save(ModelContext& context)
    {
        if (failed || pending.duplicatesRemoved < 1)
            return;
        if (auto written = context.save(); !written) {
            context.rollback();
            failed = true;
            pending = {};
            debugLog(QStringLiteral("Fusion des doublons CloudKit non enregistrée, annulée : %1")
                         .arg(written.error().localizedDescription()),
                     QStringLiteral("SYNC"));
            return;
        }
        saved.duplicatesRemoved += pending.duplicatesRemoved;
        saved.groupsMerged += pending.groupsMerged;
        pending = {};
    }
};

// Folds the groups of one record type into their keepers and deletes the rest, saving after
// every batch of groups: a save's time grows with the rows it deletes and rewrites, and a
// single save of a thousand groups would hold the window for several frames. `merge` is
// empty for the types whose copies are only deleted.
template <CloudDedupable T>
QCoro::Task<> dedupType(ModelContext& context, PassState& pass, void (*merge)(T&, const T&))
{
    if (pass.failed)
        co_return;
    const std::vector<QUuid> ids = candidateIDs<T>(context);
    for (size_t start = 0; start < ids.size() && !pass.failed; start += groupsPerYield) {
        const size_t end = std::min(ids.size(), start + size_t(groupsPerYield));
        FetchDescriptor<T> descriptor;
        descriptor.where.push_back(ColumnMatch::in(
            QStringLiteral("id"), std::vector<QUuid>(ids.begin() + qsizetype(start), ids.begin() + qsizetype(end))));
        auto rows = context.fetch(descriptor);
        if (!rows)
            continue; // a failed read counts as no rows
        // Each group in fetch order: stored rows by row number, then unsaved inserts.
        QHash<QUuid, std::vector<std::shared_ptr<T>>> groups;
        std::vector<QUuid> order;
        for (auto& row : *rows) {
            auto& group = groups[row->id];
            if (group.empty())
                order.push_back(row->id);
            group.push_back(std::move(row));
        }
        rows->clear();
        for (const QUuid& id : order) {
            const auto& group = groups[id];
            if (group.size() < 2)
                continue;
            const auto& keeper = group[size_t(dedupKeeperIndex(group))];
            for (const auto& member : group) {
                if (member == keeper)
                    continue;
                if (merge)
                    merge(*keeper, *member);
                context.remove(member);
                ++pass.pending.duplicatesRemoved;
            }
            ++pass.pending.groupsMerged;
        }
        groups.clear();
        if (pass.pending.duplicatesRemoved < 1)
            continue;
        pass.save(context);
        co_await QCoro::sleepFor(0ms);
    }
}

// Tells the rest of the application what the pass saved.
Result finish(ModelContext& context, const Result& totals)
{
    if (totals.duplicatesRemoved < 1)
        return totals;
    debugLog(QStringLiteral("DEDUP CloudKit : %1 doublon(s) fusionné(s) dans %2 groupe(s)")
                 .arg(totals.duplicatesRemoved)
                 .arg(totals.groupsMerged),
             QStringLiteral("SYNC"));
    if (statisticsRefresh())
        statisticsRefresh()(context.container());
    NotificationCenter::instance().post(NotificationCenter::iCloudSyncDidApplyRemoteData);
    return totals;
}

QCoro::Task<> runScheduled(ModelContext* context)
{
    co_await mergeDuplicates(*context);
}

} // namespace

bool isRunning()
{
    return runningFlag();
}

QCoro::Task<Result> mergeDuplicates(ModelContext& context)
{
    if (runningFlag())
        co_return Result{};
    runningFlag() = true;
    // Not while a maintenance pass holds rows or aggregates across a pause.
    StorePassLock::Hold turn = co_await context.container().passLock().acquire();
    PassState pass;
    co_await dedupType<TranscriptionMode>(context, pass, &mergeMode);
    co_await dedupType<Note>(context, pass, &mergeNote);
    co_await dedupType<PromptPreset>(context, pass, &mergePreset);
    co_await dedupType<DictionaryEntry>(context, pass, &mergeDictionary);
    co_await dedupType<Transcription>(context, pass, &mergeTranscription);
    co_await dedupType<LearningSuggestion>(context, pass, &mergeLearning);
    co_await dedupType<APIUsageRecord>(context, pass, nullptr);
    co_await dedupType<TransformationStat>(context, pass, nullptr);
    co_await dedupType<DeletionTombstone>(context, pass, &mergeTombstone);
    co_await dedupType<MonthlyStatsBucket>(context, pass, &MonthlyStatsBucket::merge);
    co_await dedupType<DailyUsageBucket>(context, pass, &DailyUsageBucket::merge);
    const Result result = finish(context, pass.saved);
    turn.release();
    runningFlag() = false;
    co_return result;
}

void schedule(ModelContext& context)
{
    // Replacing the timer cancels a run still waiting; a pass already under way goes on.
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QTimer* raw = timer.get();
    ModelContext* target = &context;
    QObject::connect(raw, &QTimer::timeout, raw, [raw, target] {
        if (pendingTimer().get() == raw)
            pendingTimer().release()->deleteLater();
        startDetached(runScheduled(target));
    });
    pendingTimer() = std::move(timer);
    raw->start(scheduleDelay());
}

void scheduleAfterImport(ModelContext& context)
{
    if (!CloudMigrator::isMigrating())
        schedule(context);
}

void setScheduleDelay(std::chrono::milliseconds delay)
{
    scheduleDelay() = delay;
}

bool hasPendingSchedule()
{
    return pendingTimer() && pendingTimer()->isActive();
}

void setStatisticsRefresh(std::function<void(ModelContainer&)> refresh)
{
    statisticsRefresh() = std::move(refresh);
}

} // namespace tirn::DuplicateMerge
