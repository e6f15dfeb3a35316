#pragma once

#include "core/BackupStats.h"
#include "core/CarbonEstimate.h"
#include "model/TranscriptionCategory.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace tirn {

class ModelContext;

// Everything the statistics page shows, read in one pass over the store: live dictations and
// monthly aggregates together, usage records and daily aggregates together. Dictations are
// summed by SQLite (a large history is never loaded as objects); aggregates come from files and
// other devices unchecked, so every sum saturates rather than wrapping. Plain data: read it on
// a worker, show it on the main thread.
struct StatsPageFigures {
    // How many records of each kind the store holds; the page compares them to decide which
    // figures a save changed.
    struct Counts {
        qint64 transcriptions = 0;
        qint64 usageRecords = 0;
        qint64 monthlyBuckets = 0;
        qint64 dailyBuckets = 0;
        bool operator==(const Counts&) const = default;
    };

    struct RecordsHabits {
        qint64 longestWords = 0;
        std::optional<QDateTime> longestDate;
        qint64 totalCount = 0;
        qint64 totalWords = 0;
        double totalDuration = 0;
        qint64 enhancedCount = 0;
        QMap<QString, qint64> modeCounts;
        QMap<qint64, qint64> weekdayCounts; // 1 = Sunday … 7 = Saturday; others only from foreign data

        qint64 averageWords() const;
        double averageSeconds() const;
        // The share of enhanced dictations, rounded half away from zero, within 0-100.
        int aiSharePercent() const;
        std::optional<QString> topMode() const;
        std::optional<qint64> topWeekday() const;
    };

    struct CostRow {
        QString name; // the provider's display name
        double costUSD = 0;
        qint64 calls = 0;
    };

    QDateTime now; // the instant the figures were read for
    Counts counts;
    BackupStats totals;
    CarbonEstimate::Summary carbon;
    RecordsHabits records;
    // Categories with an entry, most counted first (ties in declaration order).
    std::vector<std::pair<TranscriptionCategory, qint64>> categories;
    // Words of January to December of the current year.
    std::array<qint64, 12> monthWords{};
    qint64 averageMonthlyWords = 0;
    qint64 offlineCount = 0;
    qint64 failedCount = 0;

    bool hasUsage = false; // any usage record or daily aggregate at all
    double thisMonthCostUSD = 0;
    double allTimeCostUSD = 0;
    qint64 totalCalls = 0;
    std::vector<CostRow> costRows; // most expensive first

    // The change of the current month's words against the whole previous month, in percent
    // rounded half away from zero, with the previous month's words; nothing in January or when
    // the previous month has no words.
    std::optional<std::pair<qint64, qint64>> monthOverMonthChange() const;

    // Reads every figure as of `now` (the local calendar). Disk: one read of each table.
    static StatsPageFigures read(ModelContext& context, const QDateTime& now);

    // "Anthropic" for "claude" and "anthropic", …; an unknown key capitalised word by word.
    static QString providerDisplayName(const QString& key);
    // a + b, held at the bounds of qint64 instead of wrapping.
    static qint64 saturatingAdd(qint64 a, qint64 b);
    // Rounds to the nearest integer, halves away from zero; held within qint64.
    static qint64 roundHalfAway(double value);
};

} // namespace tirn
