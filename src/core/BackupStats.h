#pragma once

#include "model/store/StoreConfiguration.h"

#include <QDateTime>
#include <QJsonObject>

#include <memory>
#include <optional>
#include <vector>

namespace tirn {

class ModelContext;
class Transcription;
class APIUsageRecord;
class MonthlyStatsBucket;
class DailyUsageBucket;

// The all-time totals, computed on demand from live dictations and usage records plus the
// monthly and daily aggregates that maintenance folded older records into. Costs in USD.
struct BackupStats {
    qint64 totalCount = 0;
    qint64 totalWords = 0;
    qint64 totalKeystrokesSaved = 0;
    double timeSavedSeconds = 0;
    qint64 thisMonthWords = 0;
    double averageWordsPerMinute = 0;
    qint64 totalAIFixes = 0;
    double thisMonthCostUSD = 0;
    double allTimeCostUSD = 0;

    bool operator==(const BackupStats&) const = default;

    // A typist is taken to type this many words per minute.
    static constexpr double typingWordsPerMinute = 38;

    QJsonObject toJson() const;
    // Nothing unless all nine members are there as numbers.
    static std::optional<BackupStats> fromJson(const QJsonObject& object);

    // Never fails: a failed fetch counts as an empty list. The current month is that of the
    // local time zone at the time of the call.
    static BackupStats compute(ModelContext& context);
    // The same, with the current month that of `now`.
    static BackupStats compute(ModelContext& context, const QDateTime& now);
    // The totals of what the store's files hold, read over connections of its own in one
    // read transaction (so a save folding old dictations into an aggregate is seen whole or
    // not at all). Nothing when the store cannot be opened. Blocks: call it off the main thread.
    static std::optional<BackupStats> readStored(std::vector<StoreConfiguration> configurations, const QDateTime& now);

    // One record per identifier: copies made before the duplicate merge, or aggregates made
    // for the same period on two devices, would otherwise count twice. The copy with the
    // larger measure (words, cost) wins; on a tie the first met stays.
    using Transcriptions = std::vector<std::shared_ptr<Transcription>>;
    using UsageRecords = std::vector<std::shared_ptr<APIUsageRecord>>;
    using MonthlyBuckets = std::vector<std::shared_ptr<MonthlyStatsBucket>>;
    using DailyBuckets = std::vector<std::shared_ptr<DailyUsageBucket>>;
    static Transcriptions uniqueTranscriptionsByID(const Transcriptions& list);
    static UsageRecords uniqueUsageRecordsByID(const UsageRecords& list);
    static MonthlyBuckets uniqueMonthlyBucketsByID(const MonthlyBuckets& list);
    static DailyBuckets uniqueDailyBucketsByID(const DailyBuckets& list);
};

} // namespace tirn
