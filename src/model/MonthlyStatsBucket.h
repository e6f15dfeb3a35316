#pragma once

#include "model/RecordType.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QUuid>

#include <optional>

namespace tirn {

// The aggregate of one calendar month of dictations: one row per month, whose `id` is
// derived from the month so that every device gives it the same identifier.
class MonthlyStatsBucket : public PersistentModel {
public:
    static const RecordType& recordType();
    const RecordType& modelType() const override { return recordType(); }

    MonthlyStatsBucket();                          // the store's defaults
    MonthlyStatsBucket(qint64 year, qint64 month); // a new month, not yet in the store

    QUuid id;
    qint64 year = 0;
    qint64 month = 0;
    qint64 count = 0;
    qint64 words = 0;
    qint64 characters = 0;
    double durationSeconds = 0;
    qint64 aiFixCount = 0;
    qint64 enhancedCount = 0;
    qint64 offlineCount = 0;
    qint64 sentToComputersCount = 0;
    qint64 fallbackCount = 0;
    qint64 longestWords = 0;
    std::optional<QDateTime> longestDate;
    std::optional<QByteArray> modeCountsJSON;
    std::optional<QByteArray> categoryCountsJSON;
    std::optional<QByteArray> weekdayCountsJSON;
    QDateTime updatedAt;
    QUuid dedupSalt;

    QMap<QString, qint64> modeCounts() const;
    QMap<QString, qint64> categoryCounts() const;
    // Weekday number (1 to 7) to count. Stored member names that are not decimal integers
    // are skipped when reading; writing an empty map stores nothing.
    QMap<qint64, qint64> weekdayCounts() const;
    void setWeekdayCounts(const QMap<qint64, qint64>& counts);

    // Two records of one month (copies from two devices, or one rebuilt from a backup) become
    // one by taking the larger figure field by field, so merging a copy again never counts it
    // twice. The target's identity and period stay; the source is left as it is.
    static void merge(MonthlyStatsBucket& target, const MonthlyStatsBucket& source);
};

} // namespace tirn
