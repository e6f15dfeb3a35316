/*
 * Shrinks the store by adding old purged dictations to monthly totals and old usage records to
 * daily ones, then deleting the folded rows; the full pass also resets markers and drops redundant
 * texts. A pass takes the container's lock, and its steps go through changeOnWorker, which hands
 * pages of rows to a callback. In a fold, the callback finds each row's bucket, adds the row
 * through PageMaps, writes the maps back and removes the page's rows. Two shared defaults decide
 * which pass is due, and the full pass sets them as its last act.
 */
#include "stats/DatabaseMaintenance.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/RunEnd.h"
#include "core/SharedDefaults.h"
#include "core/StatsSnapshot.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/MonthlyStatsBucket.h"
#include "model/StatsBuckets.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/WorkerPages.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <map>

namespace tirn::DatabaseMaintenance {

namespace {

const QString tag = QStringLiteral("MAINT");
// The one marker value that resetFallbackMarkers leaves in place.
const QString failedMarker = QStringLiteral("failed");
constexpr qint64 purgedAgeSeconds = 5184000; // 60 days
constexpr qint64 usageAgeSeconds = 2592000;  // 30 days

// The buckets one page adds to, fetched once each, and their maps, decoded at their first
// use and written back once when the page is done, before its save: a page costs one
// decoding per bucket, not one per row.
class PageMaps {
public:
    // These caches own the page's buckets. The maps below are keyed by addresses of those buckets
    // or of their fields, so the caches must keep them alive until writeBack has run.
    MonthlyBucketCache months;
    DailyBucketCache days;

    // Counts in the decoded map, so the JSON field itself is out of date until writeBack. If the
    // field holds 2 for a key and two rows of the page carry it, the field is decoded once, the
    // map goes to 3 and then 4, and 4 is encoded once.
    void addCount(std::optional<QByteArray>& json, const QString& key)
    {
        auto it = m_counts.find(&json);
        if (it == m_counts.end())
            it = m_counts.emplace(&json, StatsBuckets::decodeCounts(json)).first;
        it->second[key] += 1;
    }
    // The reference points into this object's map: changes made through it reach the bucket at
    // writeBack, which also ends its validity.
    QMap<qint64, qint64>& weekdays(MonthlyStatsBucket& bucket)
    {
        auto it = m_weekdays.find(&bucket);
        if (it == m_weekdays.end())
            it = m_weekdays.emplace(&bucket, bucket.weekdayCounts()).first;
        return it->second;
    }
    QMap<QString, UsageLine>& lines(DailyUsageBucket& bucket)
    {
        auto it = m_lines.find(&bucket);
        if (it == m_lines.end())
            it = m_lines.emplace(&bucket, StatsBuckets::decodeUsageLines(bucket)).first;
        return it->second;
    }
    // Must run after the page's last row and before its save, or the bucket's plain totals would
    // be saved without the matching maps. Clearing the maps makes a later use decode the fields
    // afresh.
    void writeBack()
    {
        for (auto& [json, counts] : m_counts)
            *json = StatsBuckets::encodeCounts(counts);
        for (auto& [bucket, counts] : m_weekdays)
            bucket->setWeekdayCounts(counts);
        for (auto& [bucket, lines] : m_lines)
            StatsBuckets::encodeUsageLines(*bucket, lines);
        m_counts.clear();
        m_weekdays.clear();
        m_lines.clear();
    }

private:
    // Keyed by the field's address, not the bucket's, because one monthly bucket has two such
    // fields, the mode counts and the category counts.
    std::map<std::optional<QByteArray>*, QMap<QString, qint64>> m_counts;
    std::map<MonthlyStatsBucket*, QMap<qint64, qint64>> m_weekdays;
    std::map<DailyUsageBucket*, QMap<QString, UsageLine>> m_lines;
};

// The pages a worker changes, each saved on its own: few rows, since the window's context
// holds its saves while a page is written (a dictation finished meanwhile waits for it), and
// a deleted dictation costs its many indexes and its search entries.
constexpr qsizetype purgedPage = 100;
constexpr qsizetype usagePage = 200;
constexpr qsizetype textPage = 200;

template <typename T>
using PageChange = WorkerPages::Change<T>;

// The upkeep's walks over every stored row of `T` matching `where` (`WorkerPages`), each page
// that wrote announced at once. Returns the rows saved.
template <typename T>
QCoro::Task<qint64> changeOnWorker(ModelContext& context, std::vector<ColumnMatch> where, qsizetype pageSize,
                                   QStringList changedTypes, PageChange<T> change)
{
    WorkerPages::Walk walk;
    walk.tag = tag;
    walk.prefix = QStringLiteral("MAINTENANCE : ");
    const WorkerPages::Walked walked = co_await WorkerPages::changeAll<T>(
        context, std::move(where), pageSize, std::move(changedTypes), std::move(change), std::move(walk));
    const qint64 saved = walked.rows;
    co_return saved;
}

// Folds every row of `T` whose date column is earlier than `ageSeconds` before `now` into its
// bucket and deletes it; a row whose `id` was already folded in this run is only deleted.
// Each page saves its rows' deletion with their counts, so a bucket holds exactly the rows
// gone. `addToBucket` runs on the worker, with the page's context.
template <typename T>
QCoro::Task<qint64> foldOld(ModelContext& context, QString dateColumn, QDateTime now, qint64 ageSeconds,
                            qsizetype pageSize, QStringList bucketTypes,
                            std::function<void(const T&, PageMaps&, ModelContext&)> addToBucket)
{
    // Shared by the callback's copies and kept across pages, unlike PageMaps, which is new for
    // each page: two rows with the same id may fall on different pages, and the second must not be
    // counted again.
    auto seen = std::make_shared<QSet<QUuid>>();
    PageChange<T> fold = [seen, addToBucket](ModelContext& writer, const std::vector<std::shared_ptr<T>>& rows) {
        PageMaps maps;
        std::vector<qint64> folded;
        folded.reserve(rows.size());
        for (const auto& row : rows) {
            if (!seen->contains(row->id)) {
                seen->insert(row->id);
                addToBucket(*row, maps, writer);
            }
            // Outside the test on purpose: a copy whose id was already seen is deleted too, and so
            // is part of the number returned.
            folded.push_back(row->persistentModelID().rowID);
        }
        // The maps go into the buckets before the rows are removed, so that the page's single save
        // carries both.
        maps.writeBack();
        writer.removeRows(T::recordType(), folded);
    };
    // An absent date never compares: dictations that were never purged stay.
    std::vector<ColumnMatch> old{ColumnMatch::less(dateColumn, now.addSecs(-ageSeconds))};
    // A fold changes two types, the bucket and the deleted rows, and both have to be announced.
    bucketTypes << T::recordType().name();
    const qint64 found = co_await changeOnWorker<T>(context, std::move(old), pageSize, bucketTypes, fold);
    co_return found;
}

// The user's calendar: Gregorian, in the local time zone.
QDate localDate(const QDateTime& date)
{
    // The conversion decides the bucket: at UTC+2, a dictation of 31 March 23:30 UTC falls on 1
    // April at 01:30 and counts for April. An invalid date stays invalid, and callers test for it.
    return date.toLocalTime().date();
}

// 1 is Sunday, 7 Saturday.
qint64 weekdayNumber(const QDate& date)
{
    // Qt numbers Monday 1 to Sunday 7. The remainder turns Sunday into 0, so it becomes 1, while
    // Monday becomes 2 and Saturday 7.
    return date.dayOfWeek() % 7 + 1;
}

// Key for the page's cache, not for the store. The dash keeps periods apart: without it, 2024-1-11
// and 2024-11-1 would both read 2024111.
QString periodKey(std::initializer_list<qint64> parts)
{
    QStringList texts;
    for (const qint64 part : parts)
        texts << QString::number(part);
    return texts.join(QLatin1Char('-'));
}

// Adds one dictation to its month. Plain totals change on the bucket at once, while mode, category
// and weekday counts wait in `maps`. The row is deleted afterwards, so whatever is not added here
// is lost to the statistics.
void fold(MonthlyStatsBucket& bucket, const Transcription& t, const QDate& created, PageMaps& maps,
          const QDateTime& now)
{
    const qint64 words = t.wordCount();
    bucket.count += 1;
    bucket.words += words;
    bucket.characters += t.charCount();
    bucket.durationSeconds += t.duration;
    bucket.aiFixCount += t.aiFixCount.value_or(0);
    bucket.enhancedCount += t.enhancedByAI ? 1 : 0;
    bucket.offlineCount += t.wasMadeOffline ? 1 : 0;
    bucket.sentToComputersCount += t.wasSentToComputers ? 1 : 0;
    // Counts any marker that is present, whatever its text, which is why the full pass resets
    // markers before it folds.
    bucket.fallbackCount += t.fallbackTranscriptionModelUsed ? 1 : 0;
    // Strictly less, so on a tie the earlier folded dictation keeps its date, and one of zero
    // words never sets it.
    if (bucket.longestWords < words) {
        bucket.longestWords = words;
        bucket.longestDate = t.createdAt;
    }
    // An empty name or absent category adds no entry, so the counts in these maps can sum to less
    // than the bucket's count.
    if (!t.modeName.isEmpty())
        maps.addCount(bucket.modeCountsJSON, t.modeName);
    if (t.categoryRaw && !t.categoryRaw->isEmpty())
        maps.addCount(bucket.categoryCountsJSON, *t.categoryRaw);
    // A row without a valid date still counts in the totals but has no weekday.
    if (created.isValid())
        maps.weekdays(bucket)[weekdayNumber(created)] += 1;
    bucket.updatedAt = now;
}

// Adds one usage record twice: to the day's totals and to the line of its provider, model and
// kind, so both must gain the same amounts.
void fold(DailyUsageBucket& bucket, const APIUsageRecord& r, PageMaps& maps, const QDateTime& now)
{
    bucket.callCount += 1;
    bucket.inputTokens += r.inputTokens;
    bucket.outputTokens += r.outputTokens;
    bucket.audioSeconds += r.audioSeconds;
    bucket.costUSD += r.costUSD;
    const QString key = r.providerRaw + QLatin1Char('|') + r.model + QLatin1Char('|') + r.kindRaw;
    // A key not met before starts a new line here, since QMap's operator[] inserts a default
    // value.
    UsageLine& line = maps.lines(bucket)[key];
    line.calls += 1;
    line.inputTokens += r.inputTokens;
    line.outputTokens += r.outputTokens;
    line.audioSeconds += r.audioSeconds;
    line.costUSD += r.costUSD;
    bucket.updatedAt = now;
}

// Copy of a dictation's three texts, taken to tell whether dropping redundant ones changed
// anything. An absent text and an empty one compare as different.
struct TextLayers {
    std::optional<QString> raw, afterReplacements, aiOutput;
    explicit TextLayers(const Transcription& t)
        : raw(t.rawWhisperText), afterReplacements(t.afterReplacementsText), aiOutput(t.aiOutputText)
    {
    }
    bool operator==(const TextLayers&) const = default;
};

// Rows of one period in a page must get the same object, because PageMaps tells buckets apart by
// address. The cache ensures this, and also spares a fetch per row; `make` runs only when neither
// cache nor store has the bucket.
template <typename Bucket, typename Make>
std::shared_ptr<Bucket> findOrCreate(const QString& cacheKey, const QString& idKey,
                                     QHash<QString, std::shared_ptr<Bucket>>& cache, ModelContext& context, Make make)
{
    if (auto cached = cache.value(cacheKey))
        return cached;
    std::shared_ptr<Bucket> bucket = context.fetchByID<Bucket>(StatsBuckets::bucketID(idKey));
    if (!bucket) {
        bucket = make();
        context.insert(bucket);
    }
    cache.insert(cacheKey, bucket);
    return bucket;
}

// The text part is left out when `texts` is absent, as in the recurring pass, which has no such
// step; a count of 0 is still shown.
QString foldedCounts(qint64 purged, qint64 usages, std::optional<qint64> texts)
{
    QString line = QString::number(purged) + QStringLiteral(" purgées agrégées, ");
    if (texts)
        line += QString::number(*texts) + QStringLiteral(" textes dédupliqués, ");
    return line + QString::number(usages) + QStringLiteral(" usages compactés");
}

} // namespace

QString currentAppVersion()
{
    return QStringLiteral(TIRN_VERSION);
}

// The order matters: a pass that never completed is due even without a version, and only after
// that does an empty version end the question.
bool needsFullMaintenance(const QString& version)
{
    if (SharedDefaults::boolean(SharedDefaultsKey::maintenanceV21Done) != true)
        return true;
    if (version.isEmpty())
        return false;
    const auto stored = SharedDefaults::string(SharedDefaultsKey::maintenanceRanForVersion);
    return !stored || *stored != version;
}

// With an empty version, the version stored earlier stays as it is.
void markDone(const QString& version)
{
    SharedDefaults::setBoolean(true, SharedDefaultsKey::maintenanceV21Done);
    if (!version.isEmpty())
        SharedDefaults::setString(version, SharedDefaultsKey::maintenanceRanForVersion);
}

// Hands every dictation matching `where` to `visit`, on the worker, a page at a time.
QCoro::Task<> rewriteTranscriptions(ModelContext& context, std::vector<ColumnMatch> where,
                                    std::function<void(Transcription&)> visit)
{
    PageChange<Transcription> change = [visit](ModelContext&, const std::vector<std::shared_ptr<Transcription>>& rows) {
        for (const auto& row : rows)
            visit(*row);
    };
    QStringList changed{Transcription::recordType().name()};
    co_await changeOnWorker<Transcription>(context, std::move(where), textPage, std::move(changed), std::move(change));
}

// Returns the markers cleared, not the rows visited: of five marked dictations, two of them
// "failed", it gives 3.
QCoro::Task<qint64> resetFallbackMarkers(ModelContext& context)
{
    // Counted on the worker, read here once the last page is done.
    auto reset = std::make_shared<qint64>(0);
    std::function<void(Transcription&)> visit = [reset](Transcription& t) {
        if (t.fallbackTranscriptionModelUsed == failedMarker)
            return;
        t.fallbackTranscriptionModelUsed.reset();
        ++*reset;
    };
    // A store of many dictations has many to reset, and looking for them reads the whole table.
    std::vector<ColumnMatch> marked{ColumnMatch::isNotNull(QStringLiteral("fallbackTranscriptionModelUsed"))};
    co_await rewriteTranscriptions(context, std::move(marked), std::move(visit));
    const qint64 count = *reset;
    co_return count;
}

// Visits dictations that are not purged, so it shares no row with the purged fold. The count comes
// from comparing texts before and after, so visited rows that stay the same are not counted.
QCoro::Task<qint64> dedupeTextLayers(ModelContext& context)
{
    auto changed = std::make_shared<qint64>(0);
    std::function<void(Transcription&)> visit = [changed](Transcription& t) {
        const TextLayers before(t);
        t.dropRedundantStageTexts();
        if (!(TextLayers(t) == before))
            ++*changed;
    };
    std::vector<ColumnMatch> live{ColumnMatch::isNull(QStringLiteral("purgedAt"))};
    co_await rewriteTranscriptions(context, std::move(live), std::move(visit));
    const qint64 count = *changed;
    co_return count;
}

QCoro::Task<qint64> aggregatePurgedTranscriptions(ModelContext& context)
{
    // Read once, so that the age limit and the buckets' update time agree across all pages.
    const QDateTime now = Clock::now();
    const std::function<void(const Transcription&, PageMaps&, ModelContext&)> add =
        [now](const Transcription& t, PageMaps& maps, ModelContext& writer) {
            // An invalid creation date gives year 0 and month 0, so such rows gather in a bucket
            // of their own instead of blocking the fold.
            const QDate created = localDate(t.createdAt);
            fold(*monthlyBucket(created.year(), created.isValid() ? created.month() : 0, maps.months, writer), t,
                 created, maps, now);
        };
    QString purgedAt = QStringLiteral("purgedAt");
    QStringList buckets{MonthlyStatsBucket::recordType().name()};
    const qint64 found = co_await foldOld<Transcription>(context, std::move(purgedAt), now, purgedAgeSeconds,
                                                         purgedPage, std::move(buckets), add);
    co_return found;
}

QCoro::Task<qint64> compactUsageRecords(ModelContext& context)
{
    const QDateTime now = Clock::now();
    const std::function<void(const APIUsageRecord&, PageMaps&, ModelContext&)> add =
        [now](const APIUsageRecord& r, PageMaps& maps, ModelContext& writer) {
            const QDate day = localDate(r.date);
            // Records without a valid day would go to 0-0-0 in the same way.
            fold(*dailyBucket(day.year(), day.isValid() ? day.month() : 0, day.isValid() ? day.day() : 0, maps.days,
                              writer),
                 r, maps, now);
        };
    QString date = QStringLiteral("date");
    QStringList buckets{DailyUsageBucket::recordType().name()};
    const qint64 found = co_await foldOld<APIUsageRecord>(context, std::move(date), now, usageAgeSeconds, usagePage,
                                                          std::move(buckets), add);
    co_return found;
}

std::shared_ptr<MonthlyStatsBucket> monthlyBucket(qint64 year, qint64 month, MonthlyBucketCache& cache,
                                                  ModelContext& context)
{
    return findOrCreate(periodKey({year, month}), StatsBuckets::monthlyKey(year, month), cache, context,
                        [&] { return std::make_shared<MonthlyStatsBucket>(year, month); });
}

std::shared_ptr<DailyUsageBucket> dailyBucket(qint64 year, qint64 month, qint64 day, DailyBucketCache& cache,
                                              ModelContext& context)
{
    return findOrCreate(periodKey({year, month, day}), StatsBuckets::dailyKey(year, month, day), cache, context,
                        [&] { return std::make_shared<DailyUsageBucket>(year, month, day); });
}

// The context is used across every suspension, so it must outlive the task. The lock is taken
// before the first step and released when the coroutine ends, on the early return as well.
QCoro::Task<PassCounts> runFullPass(ModelContext& context)
{
    StorePassLock::Hold turn = co_await context.container().passLock().acquire();
    // Must come before the purged fold, which counts remaining markers as fallbacks and deletes
    // the rows, leaving nothing to correct.
    const qint64 markers = co_await resetFallbackMarkers(context);
    if (markers >= 1)
        debugLog(QStringLiteral("MAINTENANCE 3.1 : %1 marqueurs de secours pré-release remis à nil").arg(markers), tag);
    PassCounts counts;
    counts.purged = co_await aggregatePurgedTranscriptions(context);
    counts.texts = co_await dedupeTextLayers(context);
    counts.usages = co_await compactUsageRecords(context);
    // The end of the run stopped a step between two pages: the next launch runs the pass again.
    if (RunEnd::begun()) {
        // Returns the partial counts without markDone. Pages already saved are not folded twice by
        // the next run, since their rows went in the same save.
        debugLog(QStringLiteral("MAINTENANCE 2.1 : arrêtée par la fermeture, reprise au prochain lancement"), tag);
        co_return counts;
    }
    StatsSnapshot::requestRefresh(context.container());
    debugLog(QStringLiteral("MAINTENANCE 2.1 : ") + foldedCounts(counts.purged, counts.usages, counts.texts), tag);
    markDone();
    co_return counts;
}

// Leaves at once when the full pass is due, before waiting for the lock, since that pass does the
// same folds.
QCoro::Task<> runRecurringPass(ModelContext& context)
{
    if (needsFullMaintenance())
        co_return;
    StorePassLock::Hold turn = co_await context.container().passLock().acquire();
    const qint64 purged = co_await aggregatePurgedTranscriptions(context);
    const qint64 usages = co_await compactUsageRecords(context);
    if (purged == 0 && usages == 0)
        co_return;
    debugLog(QStringLiteral("MAINTENANCE continue : ") + foldedCounts(purged, usages, std::nullopt), tag);
}

// Takes no lock itself: the chosen pass acquires it, and holding it here would make that pass wait
// for its own caller.
QCoro::Task<> runDuePass(ModelContext& context)
{
    if (needsFullMaintenance())
        co_await runFullPass(context);
    else
        co_await runRecurringPass(context);
}

} // namespace tirn::DatabaseMaintenance
