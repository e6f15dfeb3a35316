/*
 * Describes the daily usage row to the store, gives a new day its identity, and merges two rows of
 * one day into one. The merge works on the numeric totals directly, and on the per-model lines by
 * decoding them from both rows, combining them by name and encoding the result back into the
 * target.
 */
#include "model/DailyUsageBucket.h"

#include "base/Clock.h"
#include "base/RandomUuid.h"

#include <algorithm>

namespace tirn {

const RecordType& DailyUsageBucket::recordType()
{
    static const RecordType type =
        RecordType::define<DailyUsageBucket>("DailyUsageBucket",
                                             {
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

DailyUsageBucket::DailyUsageBucket() : id(RandomUuid::make()), updatedAt(Clock::now()), dedupSalt(RandomUuid::make())
{
}

DailyUsageBucket::DailyUsageBucket(qint64 y, qint64 m, qint64 d) : DailyUsageBucket()
{
    // Replaces the random id drawn by the delegated constructor with one derived from the date.
    // The salt stays random, so rows made for the same day on two devices share an id and can
    // still be told apart.
    id = StatsBuckets::bucketID(StatsBuckets::dailyKey(y, m, d));
    year = y;
    month = m;
    day = d;
}

// Takes the larger value of each counter, not the sum, so merging the same row again changes
// nothing: 12 calls and 15 calls give 15, not 27. The target keeps its own id, date and salt, and
// the source is left untouched.
void DailyUsageBucket::merge(DailyUsageBucket& target, const DailyUsageBucket& source)
{
    // Pointers to members let one loop body serve the three integer counters.
    for (qint64 DailyUsageBucket::*field :
         {&DailyUsageBucket::callCount, &DailyUsageBucket::inputTokens, &DailyUsageBucket::outputTokens})
        target.*field = std::max(target.*field, source.*field);
    target.audioSeconds = std::max(target.audioSeconds, source.audioSeconds);
    target.costUSD = std::max(target.costUSD, source.costUSD);

    QMap<QString, UsageLine> lines = StatsBuckets::decodeUsageLines(target);
    const QMap<QString, UsageLine> incoming = StatsBuckets::decodeUsageLines(source);
    for (auto it = incoming.cbegin(); it != incoming.cend(); ++it) {
        auto found = lines.find(it.key());
        // A model known only to the source is taken over whole; one known only to the target stays
        // as it was.
        if (found == lines.end()) {
            lines.insert(it.key(), it.value());
            continue;
        }
        // A reference into the map, so the changes below land in lines itself.
        UsageLine& line = *found;
        line.calls = std::max(line.calls, it->calls);
        line.inputTokens = std::max(line.inputTokens, it->inputTokens);
        line.outputTokens = std::max(line.outputTokens, it->outputTokens);
        line.audioSeconds = std::max(line.audioSeconds, it->audioSeconds);
        line.costUSD = std::max(line.costUSD, it->costUSD);
    }
    StatsBuckets::encodeUsageLines(target, lines);
    target.updatedAt = std::max(target.updatedAt, source.updatedAt);
}

} // namespace tirn
