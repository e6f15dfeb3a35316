#pragma once

#include "model/RecordType.h"
#include "model/StatsBuckets.h"

#include <QByteArray>
#include <QDateTime>
#include <QUuid>

#include <optional>

namespace tirn {

// The aggregate of one calendar day of billed cloud calls: one row per day, whose `id` is
// derived from the date so that every device gives it the same identifier.
class DailyUsageBucket : public PersistentModel {
public:
    static const RecordType& recordType();
    const RecordType& modelType() const override { return recordType(); }

    using UsageLine = tirn::UsageLine;

    DailyUsageBucket();                                      // the store's defaults
    DailyUsageBucket(qint64 year, qint64 month, qint64 day); // a new day, not yet in the store

    QUuid id;
    qint64 year = 0;
    qint64 month = 0;
    qint64 day = 0;
    qint64 callCount = 0;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    double audioSeconds = 0;
    double costUSD = 0;
    std::optional<QByteArray> byModelJSON;
    QDateTime updatedAt;
    QUuid dedupSalt;

    // As MonthlyStatsBucket::merge, for two records of one day; usage lines merge by name.
    static void merge(DailyUsageBucket& target, const DailyUsageBucket& source);
};

} // namespace tirn
