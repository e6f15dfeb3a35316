#include "model/DailyUsageBucket.h"

#include "base/Clock.h"

namespace tirn {

const RecordType& DailyUsageBucket::recordType()
{
    static const RecordType type = RecordType::define<DailyUsageBucket>("DailyUsageBucket", {
        column("id", &DailyUsageBucket::id, ColumnOption::indexed),
        column("year", &DailyUsageBucket::year),
        column("month", &DailyUsageBucket::month),
        column("day", &DailyUsageBucket::day),
        column("callCount", &DailyUsageBucket::callCount),
        column("inputTokens", &DailyUsageBucket::inputTokens),
        column("outputTokens", &DailyUsageBucket::outputTokens),
        column("audioSeconds", &DailyUsageBucket::audioSeconds),
        column("costUSD", &DailyUsageBucket::costUSD),
        column("byModelJSON", &DailyUsageBucket::byModelJSON),
        column("updatedAt", &DailyUsageBucket::updatedAt),
        column("dedupSalt", &DailyUsageBucket::dedupSalt),
    });
    return type;
}

DailyUsageBucket::DailyUsageBucket()
    : id(QUuid::createUuid()), updatedAt(Clock::now()), dedupSalt(QUuid::createUuid())
{
}

DailyUsageBucket::DailyUsageBucket(qint64 y, qint64 m, qint64 d) : DailyUsageBucket()
{
    id = StatsBuckets::bucketID(StatsBuckets::dailyKey(y, m, d));
    year = y;
    month = m;
    day = d;
}

} // namespace tirn
