/*
 * Adds up a history's totals for the statistics: counts, words, time saved and costs. compute
 * takes the dictations' figures from one SQL sum when the context has no unsaved changes, and
 * reads the rows one by one when it has some or when the sum gives nothing. It then adds the
 * monthly buckets, and for the costs the usage records and daily buckets, each of these lists
 * first cut to one record per id. readStored runs the same computation over stores opened for it,
 * and toJson and fromJson carry the result to JSON and back.
 */
#include "core/BackupStats.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/JsonInteger.h"
#include "base/SqliteDatabase.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QHash>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tirn {

namespace {

// Keeps one record per id, the one with the largest measure; on a tie the first seen stays. A
// winner takes the place of the copy it beats, so the order of first sight holds: A(5), B(2), A(9)
// gives A(9), B(2).
template <typename T, typename Measure>
std::vector<std::shared_ptr<T>> uniqueByID(const std::vector<std::shared_ptr<T>>& list, Measure measure)
{
    QHash<QUuid, qsizetype> slot;
    slot.reserve(qsizetype(list.size()));
    std::vector<std::shared_ptr<T>> kept;
    kept.reserve(list.size());
    for (const auto& record : list) {
        const auto it = slot.constFind(record->id);
        if (it == slot.constEnd()) {
            slot.insert(record->id, qsizetype(kept.size()));
            kept.push_back(record);
        } else if (measure(*record) > measure(*kept[size_t(*it)])) {
            kept[size_t(*it)] = record;
        }
    }
    return kept;
}

// Totals over a whole history stop at the largest value rather than wrap or become infinite:
// a count imported out of all proportion must not turn the figures negative.
qint64 totalsAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // A sum overflows only when both terms have the same sign, so the sign of b tells which limit
    // was passed.
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

double totalsAdd(double a, double b)
{
    // An infinite or NaN amount is left out: a single NaN would otherwise turn every later sum
    // into NaN.
    if (!std::isfinite(b))
        return a;
    return std::clamp(a + b, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
}

struct Month {
    int year;
    int month;
    bool operator==(const Month&) const = default;
};

// The month is the one on the local calendar: 23:30 on 31 January, five hours behind UTC, counts
// for January although it is already February in UTC.
Month localMonth(const QDateTime& instant)
{
    const QDate date = instant.toLocalTime().date();
    return {date.year(), date.month()};
}

// The few figures the totals take from each dictation, once per `id`.
struct DictationFigures {
    qint64 count = 0;
    qint64 words = 0;
    qint64 characters = 0;
    double duration = 0;
    qint64 aiFixes = 0;
    qint64 thisMonthWords = 0;
};

// Reads every dictation, unsaved changes included.
DictationFigures readDictationFigures(ModelContext& context, const Month& current)
{
    struct Figures {
        qint64 words = 0;
        qint64 characters = 0;
        double duration = 0;
        qint64 aiFixes = 0;
        bool thisMonth = false;
    };
    // Only the few figures of each dictation are kept, one set per `id` as
    // uniqueTranscriptionsByID keeps them, never the whole history's objects.
    std::vector<Figures> dictations;
    // Holds positions rather than pointers, which would dangle when the vector grows.
    QHash<QUuid, size_t> slot;
    (void)context.enumerate<Transcription>({}, [&](const Transcription& t) {
        const Figures figures{t.wordCount(), t.charCount(), t.duration, t.aiFixCount.value_or(0),
                              localMonth(t.createdAt) == current};
        const auto it = slot.constFind(t.id);
        if (it == slot.constEnd()) {
            slot.insert(t.id, dictations.size());
            dictations.push_back(figures);
        } else if (figures.words > dictations[*it].words) {
            // The whole set is replaced, month flag included, so the figures of two copies never
            // mix.
            dictations[*it] = figures;
        }
    });
    // Summed only after the whole enumeration, since a later copy may still replace an earlier
    // one; adding along the way would count both.
    DictationFigures sum;
    sum.count = qint64(dictations.size());
    for (const Figures& f : dictations) {
        sum.words = totalsAdd(sum.words, f.words);
        sum.characters = totalsAdd(sum.characters, f.characters);
        sum.duration = totalsAdd(sum.duration, f.duration);
        sum.aiFixes = totalsAdd(sum.aiFixes, f.aiFixes);
        if (f.thisMonth)
            sum.thisMonthWords = totalsAdd(sum.thisMonthWords, f.words);
    }
    return sum;
}

// SQLite adds up the counts the store keeps beside each row. One row per `id` as
// uniqueTranscriptionsByID picks it: the most words, then the first stored.
std::optional<DictationFigures> sumDictationFigures(ModelContext& context, const Month& current)
{
    const RecordType& type = Transcription::recordType();
    const int storeIndex = context.container().storeIndex(type);
    if (storeIndex < 0)
        return std::nullopt;
    const auto q = [](const QString& identifier) { return SqliteDatabase::quoted(identifier); };
    const QString words = q(type.derivedColumn(QStringLiteral("wordCount")));
    const QString characters = q(type.derivedColumn(QStringLiteral("charCount")));
    const QString pk = q(RecordType::primaryKeyColumn());
    // Duplicates are rare: every row is added up through the covering index, but for the
    // copies that lose to another of their `id`, which only rows sharing one are ranked for.
    const QString sql =
        QStringLiteral(
            "SELECT COUNT(*), COALESCE(SUM(%1), 0), COALESCE(SUM(%2), 0), TOTAL(\"duration\"), "
            "COALESCE(SUM(\"aiFixCount\"), 0),"
            " COALESCE(SUM(CASE WHEN \"createdAt\" >= ? AND \"createdAt\" < ? THEN %1 END), 0) FROM %4 WHERE %3 NOT IN "
            "("
            "SELECT %3 FROM (SELECT %3, ROW_NUMBER() OVER (PARTITION BY \"id\" ORDER BY %1 DESC, %3) AS n FROM %4"
            " WHERE \"id\" IN (SELECT \"id\" FROM %4 WHERE \"id\" IS NOT NULL GROUP BY \"id\" HAVING COUNT(*) > 1))"
            " WHERE n > 1)")
            .arg(words, characters, pk, q(type.name()));
    // Rows written since the open by an older program lack their counts: read them all then.
    auto missing =
        context.container()
            .database(storeIndex)
            .query(
                QStringLiteral(
                    "SELECT EXISTS (SELECT 1 FROM %1 WHERE %2 IS NULL) OR EXISTS (SELECT 1 FROM %1 WHERE %3 IS NULL)")
                    .arg(q(type.name()), words, characters));
    // SUM skips NULL, so a row without its counts would silently drop out of the totals. A check
    // that itself fails is treated the same way, and the caller then reads the rows one by one.
    if (!missing || missing->empty() || integerAt(missing->front(), 0) != 0)
        return std::nullopt;
    // The month as the local clock reads it, however many hours that makes.
    const QDate first(current.year, current.month, 1);
    const qint64 from = first.startOfDay().toMSecsSinceEpoch();
    // The upper bound is excluded by the query, so midnight on the first of the next month belongs
    // to that month. For December, addMonths moves on to January of the following year.
    const qint64 to = first.addMonths(1).startOfDay().toMSecsSinceEpoch();
    auto rows = context.container().database(storeIndex).query(sql, {SqlValue(from), SqlValue(to)});
    // SQLite's SUM raises an error on integer overflow instead of wrapping. Such a history gives
    // no result here, and the row by row reading, which stops at the limit, takes over.
    if (!rows || rows->empty())
        return std::nullopt;
    const auto& row = rows->front();
    // The values are matched by position: the columns of the SELECT and the fields of
    // DictationFigures must keep the same order.
    return DictationFigures{integerAt(row, 0), integerAt(row, 1), integerAt(row, 2),
                            realAt(row, 3),    integerAt(row, 4), integerAt(row, 5)};
}

} // namespace

BackupStats::Transcriptions BackupStats::uniqueTranscriptionsByID(const Transcriptions& list)
{
    // readDictationFigures and the ORDER BY in sumDictationFigures pick the copy by the same rule.
    // Change all three together, or the totals would depend on which path ran.
    return uniqueByID(list, [](const Transcription& t) { return t.wordCount(); });
}

BackupStats::UsageRecords BackupStats::uniqueUsageRecordsByID(const UsageRecords& list)
{
    // A NaN cost never compares greater, so it cannot displace a copy already kept.
    return uniqueByID(list, [](const APIUsageRecord& r) { return r.costUSD; });
}

BackupStats::MonthlyBuckets BackupStats::uniqueMonthlyBucketsByID(const MonthlyBuckets& list)
{
    return uniqueByID(list, [](const MonthlyStatsBucket& b) { return b.words; });
}

BackupStats::DailyBuckets BackupStats::uniqueDailyBucketsByID(const DailyBuckets& list)
{
    return uniqueByID(list, [](const DailyUsageBucket& b) { return b.costUSD; });
}

std::optional<BackupStats> BackupStats::readStored(std::vector<StoreConfiguration> configurations, const QDateTime& now)
{
    // The journals belong to the main thread's container; the reader needs none.
    for (auto& config : configurations)
        config.journal.reset();
    // Filled by the callback during the read. If the callback never runs, the result stays empty,
    // which the caller must tell apart from a history whose totals are zero.
    std::optional<BackupStats> stats;
    const auto read = ModelContainer::readConsistently(std::move(configurations),
                                                       [&](ModelContext& context) { stats = compute(context, now); });
    if (!read)
        debugLog(QStringLiteral("STATS totaux illisibles : ") + read.error().localizedDescription(),
                 QStringLiteral("FLOW"));
    return stats;
}

BackupStats BackupStats::compute(ModelContext& context)
{
    return compute(context, Clock::now());
}

BackupStats BackupStats::compute(ModelContext& context, const QDateTime& now)
{
    const auto usage = uniqueUsageRecordsByID(context.fetchOrNone<APIUsageRecord>());
    const auto monthly = uniqueMonthlyBucketsByID(context.fetchOrNone<MonthlyStatsBucket>());
    const auto daily = uniqueDailyBucketsByID(context.fetchOrNone<DailyUsageBucket>());

    // Worked out once, so that words and costs are all held against the same month even if
    // midnight passes meanwhile.
    const Month current = localMonth(now);
    // Unsaved changes exist only in this context's objects: only then is every row read.
    std::optional<DictationFigures> dictations;
    if (!context.hasChanges())
        dictations = sumDictationFigures(context, current);
    // Reached with unsaved changes, and also when the SQL sum gave up.
    if (!dictations)
        dictations = readDictationFigures(context, current);

    BackupStats s;
    s.totalCount = dictations->count;
    s.totalWords = dictations->words;
    s.totalKeystrokesSaved = dictations->characters;
    double totalDuration = dictations->duration;
    s.totalAIFixes = dictations->aiFixes;
    s.thisMonthWords = dictations->thisMonthWords;
    // Buckets are added on top of the stored dictations with no check for overlap, so a dictation
    // must not be in both, or it counts twice.
    for (const auto& b : monthly) {
        s.totalCount = totalsAdd(s.totalCount, b->count);
        s.totalWords = totalsAdd(s.totalWords, b->words);
        s.totalKeystrokesSaved = totalsAdd(s.totalKeystrokesSaved, b->characters);
        totalDuration = totalsAdd(totalDuration, b->durationSeconds);
        s.totalAIFixes = totalsAdd(s.totalAIFixes, b->aiFixCount);
        if (b->year == current.year && b->month == current.month)
            s.thisMonthWords = totalsAdd(s.thisMonthWords, b->words);
    }

    // Needs the final totals, so it comes after the buckets. 3,000 words in 1,200 s make 3,000 /
    // 20 = 150 words a minute; with no duration the average is 0 rather than a division by zero.
    s.averageWordsPerMinute = totalDuration > 0 ? double(s.totalWords) / (totalDuration / 60) : 0;
    const double typingSeconds = s.totalWords >= 1 ? double(s.totalWords) / typingWordsPerMinute * 60 : 0;

    for (const auto& r : usage) {
        s.allTimeCostUSD = totalsAdd(s.allTimeCostUSD, r->costUSD);
        if (localMonth(r->date) == current)
            s.thisMonthCostUSD = totalsAdd(s.thisMonthCostUSD, r->costUSD);
    }
    // As with the words, daily buckets add to the usage records, so a cost must be in one or the
    // other. A bucket carries its own year and month, and needs no conversion to local time.
    for (const auto& b : daily) {
        s.allTimeCostUSD = totalsAdd(s.allTimeCostUSD, b->costUSD);
        if (b->year == current.year && b->month == current.month)
            s.thisMonthCostUSD = totalsAdd(s.thisMonthCostUSD, b->costUSD);
    }

    // The time typing would have taken, less the time spoken: 4,500 s against 1,200 s saves 3,300
    // s. Dictating for longer than typing would take shows 0, not a loss.
    const double saved = typingSeconds - totalDuration;
    s.timeSavedSeconds = saved > 0 ? saved : 0;
    return s;
}

// fromJson reads these same keys and requires each of them, so a key renamed or dropped here makes
// it refuse the object.
QJsonObject BackupStats::toJson() const
{
    return {
        {QStringLiteral("totalCount"), totalCount},
        {QStringLiteral("totalWords"), totalWords},
        {QStringLiteral("totalKeystrokesSaved"), totalKeystrokesSaved},
        {QStringLiteral("timeSavedSeconds"), timeSavedSeconds},
        {QStringLiteral("thisMonthWords"), thisMonthWords},
        {QStringLiteral("averageWordsPerMinute"), averageWordsPerMinute},
        {QStringLiteral("totalAIFixes"), totalAIFixes},
        {QStringLiteral("thisMonthCostUSD"), thisMonthCostUSD},
        {QStringLiteral("allTimeCostUSD"), allTimeCostUSD},
    };
}

// All or nothing: one key that is missing or of the wrong type makes the whole result absent, so
// partial totals never pass for real ones.
std::optional<BackupStats> BackupStats::fromJson(const QJsonObject& o)
{
    bool ok = true;
    // A bad value only clears ok and yields 0; reading goes on, and the single check at the end
    // discards the result.
    const auto integer = [&](const char* key) -> qint64 {
        const auto whole = jsonInteger(o.value(QLatin1String(key)));
        if (!whole) {
            ok = false;
            return 0;
        }
        return *whole;
    };
    const auto real = [&](const char* key) -> double {
        const QJsonValue v = o.value(QLatin1String(key));
        // A missing key reads as undefined and fails here, as do null and text. A whole number
        // such as 3 passes, as JSON has one number type.
        if (!v.isDouble())
            ok = false;
        return v.toDouble();
    };
    BackupStats s;
    s.totalCount = integer("totalCount");
    s.totalWords = integer("totalWords");
    s.totalKeystrokesSaved = integer("totalKeystrokesSaved");
    s.timeSavedSeconds = real("timeSavedSeconds");
    s.thisMonthWords = integer("thisMonthWords");
    s.averageWordsPerMinute = real("averageWordsPerMinute");
    s.totalAIFixes = integer("totalAIFixes");
    s.thisMonthCostUSD = real("thisMonthCostUSD");
    s.allTimeCostUSD = real("allTimeCostUSD");
    if (!ok)
        return std::nullopt;
    return s;
}

} // namespace tirn
