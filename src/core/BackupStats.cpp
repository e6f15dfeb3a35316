#include "core/BackupStats.h"

#include "core/Clock.h"
#include "model/APIUsageRecord.h"
#include "model/ModelContext.h"
#include "model/Transcription.h"
#include "stats/DailyUsageBucket.h"
#include "stats/MonthlyStatsBucket.h"

#include <QHash>
#include <QJsonValue>
#include <cmath>

namespace tirn {

namespace {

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

template <typename T>
std::vector<std::shared_ptr<T>> fetchAll(ModelContext& context)
{
    auto result = context.fetch<T>();
    return result ? std::move(*result) : std::vector<std::shared_ptr<T>>{};
}

struct Month {
    int year;
    int month;
    bool operator==(const Month&) const = default;
};

Month localMonth(const QDateTime& instant)
{
    const QDate date = instant.toLocalTime().date();
    return {date.year(), date.month()};
}

} // namespace

BackupStats::Transcriptions BackupStats::uniqueTranscriptionsByID(const Transcriptions& list)
{
    return uniqueByID(list, [](const Transcription& t) { return t.wordCount(); });
}

BackupStats::UsageRecords BackupStats::uniqueUsageRecordsByID(const UsageRecords& list)
{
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

BackupStats BackupStats::compute(ModelContext& context)
{
    return compute(context, Clock::now());
}

BackupStats BackupStats::compute(ModelContext& context, const QDateTime& now)
{
    const auto usage = uniqueUsageRecordsByID(fetchAll<APIUsageRecord>(context));
    const auto monthly = uniqueMonthlyBucketsByID(fetchAll<MonthlyStatsBucket>(context));
    const auto daily = uniqueDailyBucketsByID(fetchAll<DailyUsageBucket>(context));

    const Month current = localMonth(now);
    BackupStats s;
    double totalDuration = 0;

    // Only the few figures of each dictation are kept, one set per `id` as
    // uniqueTranscriptionsByID keeps them, never the whole history's objects.
    struct Figures {
        qint64 words = 0;
        qint64 characters = 0;
        double duration = 0;
        qint64 aiFixes = 0;
        bool thisMonth = false;
    };
    std::vector<Figures> dictations;
    QHash<QUuid, size_t> slot;
    (void)context.enumerate<Transcription>({}, [&](const Transcription& t) {
        const Figures figures{t.wordCount(), t.charCount(), t.duration, t.aiFixCount.value_or(0), localMonth(t.createdAt) == current};
        const auto it = slot.constFind(t.id);
        if (it == slot.constEnd()) {
            slot.insert(t.id, dictations.size());
            dictations.push_back(figures);
        } else if (figures.words > dictations[*it].words) {
            dictations[*it] = figures;
        }
    });
    s.totalCount = qint64(dictations.size());
    for (const Figures& f : dictations) {
        s.totalWords += f.words;
        s.totalKeystrokesSaved += f.characters;
        totalDuration += f.duration;
        s.totalAIFixes += f.aiFixes;
        if (f.thisMonth)
            s.thisMonthWords += f.words;
    }
    for (const auto& b : monthly) {
        s.totalCount += b->count;
        s.totalWords += b->words;
        s.totalKeystrokesSaved += b->characters;
        totalDuration += b->durationSeconds;
        s.totalAIFixes += b->aiFixCount;
        if (b->year == current.year && b->month == current.month)
            s.thisMonthWords += b->words;
    }

    s.averageWordsPerMinute = totalDuration > 0 ? double(s.totalWords) / (totalDuration / 60) : 0;
    const double typingSeconds = s.totalWords >= 1 ? double(s.totalWords) / typingWordsPerMinute * 60 : 0;

    for (const auto& r : usage) {
        s.allTimeCostUSD += r->costUSD;
        if (localMonth(r->date) == current)
            s.thisMonthCostUSD += r->costUSD;
    }
    for (const auto& b : daily) {
        s.allTimeCostUSD += b->costUSD;
        if (b->year == current.year && b->month == current.month)
            s.thisMonthCostUSD += b->costUSD;
    }

    const double saved = typingSeconds - totalDuration;
    s.timeSavedSeconds = saved > 0 ? saved : 0;
    return s;
}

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

std::optional<BackupStats> BackupStats::fromJson(const QJsonObject& o)
{
    bool ok = true;
    const auto integer = [&](const char* key) -> qint64 {
        const QJsonValue v = o.value(QLatin1String(key));
        const double d = v.toDouble();
        if (!v.isDouble() || d != std::floor(d)) {
            ok = false;
            return 0;
        }
        return v.toInteger(qint64(d));
    };
    const auto real = [&](const char* key) -> double {
        const QJsonValue v = o.value(QLatin1String(key));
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
