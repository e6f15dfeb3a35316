#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace tirn {

class DailyUsageBucket;

// The figures of one provider, model and kind of call within one day.
struct UsageLine {
    qint64 calls = 0;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    double audioSeconds = 0;
    double costUSD = 0;
    bool operator==(const UsageLine&) const = default;
};

// Period keys and identifiers of the aggregate records, and the JSON maps they keep as
// bytes. Every device derives a period's identifier from the period alone, so copies of
// one month or day made on different devices share one `id`.
namespace StatsBuckets {

QString monthlyKey(qint64 year, qint64 month);           // "tirn-stats-2025-03"
QString dailyKey(qint64 year, qint64 month, qint64 day); // "tirn-usage-2025-03-05"
QUuid bucketID(const QString& key);

// Count map: {"name":count,...}, members sorted by name, no whitespace. An empty map
// (or a failed encoding) is stored as an absent value.
std::optional<QByteArray> encodeCounts(const QMap<QString, qint64>& counts);
// Absent, unreadable or not-a-count-map bytes read as an empty map, never a partial one.
QMap<QString, qint64> decodeCounts(const std::optional<QByteArray>& bytes);

std::optional<QByteArray> encodeUsageLineMap(const QMap<QString, UsageLine>& lines);
QMap<QString, UsageLine> decodeUsageLineMap(const std::optional<QByteArray>& bytes);

QMap<QString, UsageLine> decodeUsageLines(const DailyUsageBucket& bucket);
void encodeUsageLines(DailyUsageBucket& bucket, const QMap<QString, UsageLine>& lines);

} // namespace StatsBuckets

} // namespace tirn
