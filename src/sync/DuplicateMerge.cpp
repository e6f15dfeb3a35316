#include "sync/DuplicateMerge.h"

#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/NotificationCenter.h"
#include "base/RunEnd.h"
#include "base/SqliteDatabase.h"
#include "model/APIUsageRecord.h"
#include "model/CloudDedupable.h"
#include "model/DailyUsageBucket.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/TransformationStat.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/PassCheckpoints.h"
#include "model/store/PassWriter.h"
#include "model/store/WorkerWrite.h"
#include "sync/CloudMigrator.h"

#include <QHash>
#include <QTimer>

#include <memory>
#include <vector>

namespace tirn::DuplicateMerge {

namespace {

using namespace std::chrono_literals;

// Groups merged per save.
constexpr qint64 groupsPerSave = 50;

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

// The ids stored twice or more, by record type.
using StoredDuplicates = QHash<const RecordType*, std::vector<QUuid>>;

// The record types the pass folds, in the order it folds them.
const std::vector<const RecordType*>& mergedTypes()
{
    static const std::vector<const RecordType*> types = {
        &TranscriptionMode::recordType(), &Note::recordType(),
        &PromptPreset::recordType(),      &DictionaryEntry::recordType(),
        &Transcription::recordType(),     &LearningSuggestion::recordType(),
        &APIUsageRecord::recordType(),    &TransformationStat::recordType(),
        &DeletionTombstone::recordType(), &MonthlyStatsBucket::recordType(),
        &DailyUsageBucket::recordType()};
    return types;
}

// Worker: the ids stored twice or more of every type the pass folds: a store without
// duplicates costs one indexed scan per type, and none on the main thread. A type that
// cannot be read has none. Disk.
StoredDuplicates storedDuplicates(ModelContext& rows)
{
    StoredDuplicates found;
    for (const RecordType* type : mergedTypes()) {
        const int storeIndex = rows.container().storeIndex(*type);
        if (storeIndex < 0)
            continue;
        const QString sql =
            QStringLiteral("SELECT \"id\" FROM %1 WHERE \"id\" IS NOT NULL GROUP BY \"id\" HAVING COUNT(*) > 1")
                .arg(SqliteDatabase::quoted(type->name()));
        auto stored = rows.container().database(storeIndex).query(sql);
        if (!stored)
            continue;
        std::vector<QUuid>& ids = found[type];
        for (const auto& row : *stored)
            if (auto id = SqlCodec<QUuid>::decode(row.front()))
                ids.push_back(*id);
    }
    return found;
}

// The ids that more than one row may carry: those stored twice or more, and those of unsaved
// inserts. Only their rows are read.
template <CloudDedupable T>
std::vector<QUuid> candidateIDs(ModelContext& context, const StoredDuplicates& stored)
{
    std::vector<QUuid> ids;
    QSet<QUuid> seen;
    for (const QUuid& id : stored.value(&T::recordType())) {
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.push_back(id);
        }
    }
    for (const auto& object : context.pendingInserts(T::recordType())) {
        const QUuid id = static_cast<const T&>(*object).id;
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.push_back(id);
        }
    }
    return ids;
}

// One pass: its worker, the copies of the store's log beside it, the ids it found stored more
// than once, and its merges as its saves wrote them. A save that fails is undone, so the next
// pass finds those groups again; the pass stops there.
struct PassState {
    PassWriter& writer;
    PassCheckpoints& checkpoints;
    StoredDuplicates stored;
    Result saved;
    bool failed = false;
};

// What the worker did with one batch of groups.
struct MergedBatch {
    Result saved;
    bool wrote = false;
    std::optional<QString> failure;
};

// Worker: folds the groups of the ids `ids` of `T` into their keepers and deletes the rest, on
// the pass's context, then saves. Each group in row order. Disk.
template <CloudDedupable T>
void mergeBatch(ModelContext& rows, const std::vector<QUuid>& ids, void (*merge)(T&, const T&), MergedBatch& batch)
{
    FetchDescriptor<T> descriptor;
    descriptor.where.push_back(ColumnMatch::in(QStringLiteral("id"), ids));
    auto fetched = rows.fetch(descriptor);
    if (!fetched)
        return; // a failed read counts as no rows
    QHash<QUuid, std::vector<std::shared_ptr<T>>> groups;
    std::vector<QUuid> order;
    for (auto& row : *fetched) {
        auto& group = groups[row->id];
        if (group.empty())
            order.push_back(row->id);
        group.push_back(std::move(row));
    }
    fetched->clear();
    Result merged;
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
            rows.remove(member);
            ++merged.duplicatesRemoved;
        }
        ++merged.groupsMerged;
    }
    if (merged.duplicatesRemoved < 1)
        return;
    if (auto written = rows.save(); !written) {
        rows.rollback();
        batch.failure = written.error().localizedDescription();
        return;
    }
    batch.saved = merged;
    batch.wrote = true;
}

// Folds the groups of one record type into their keepers and deletes the rest, a batch of
// groups at a time on the pass's worker, each batch saved there: a save's time grows with the
// rows it deletes and rewrites, and the context's saves asked meanwhile wait for the batch
// under way. The context's own changes (its unsaved copies among them) are saved first; after
// each batch, the objects it holds take what the store holds. `merge` is empty for the types
// whose copies are only deleted.
template <CloudDedupable T>
QCoro::Task<> dedupType(ModelContext& context, PassState& pass, void (*merge)(T&, const T&))
{
    if (pass.failed)
        co_return;
    const std::vector<QUuid> ids = candidateIDs<T>(context, pass.stored);
    const QStringList changed{T::recordType().name()};
    // The end of the run stops the pass between two batches; the next pass finds what is left.
    for (size_t start = 0; start < ids.size() && !pass.failed && !RunEnd::begun(); start += groupsPerSave) {
        const size_t end = std::min(ids.size(), start + size_t(groupsPerSave));
        std::vector<QUuid> groups(ids.begin() + qsizetype(start), ids.begin() + qsizetype(end));
        auto batch = std::make_shared<MergedBatch>();
        if (auto begun = WorkerWrite::begin(context); !begun) {
            batch->failure = begun.error().localizedDescription();
        } else {
            std::function<void(ModelContext&)> write = [groups = std::move(groups), merge, batch](ModelContext& rows) {
                mergeBatch<T>(rows, groups, merge, *batch);
            };
            const Expected<void, StoreError> written = co_await pass.writer.run(std::move(write));
            if (!written && !batch->failure)
                batch->failure = written.error().localizedDescription();
            WorkerWrite::end(context, changed, batch->wrote);
            if (batch->wrote)
                pass.checkpoints.afterSave();
        }
        if (batch->failure) {
            pass.failed = true;
            debugLog(QStringLiteral("Fusion des doublons CloudKit non enregistrée, annulée : %1").arg(*batch->failure),
                     QStringLiteral("SYNC"));
            break;
        }
        pass.saved.duplicatesRemoved += batch->saved.duplicatesRemoved;
        pass.saved.groupsMerged += batch->saved.groupsMerged;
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
    PassWriter writer(context.container().configurations());
    PassCheckpoints checkpoints(context.container());
    auto found = std::make_shared<StoredDuplicates>();
    std::function<void(ModelContext&)> read = [found](ModelContext& rows) { *found = storedDuplicates(rows); };
    (void)co_await writer.run(std::move(read));
    PassState pass{writer, checkpoints, std::move(*found), {}, false};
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
