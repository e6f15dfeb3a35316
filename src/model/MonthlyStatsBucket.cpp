/*
 * Defines the stored record for one month of statistics and the rule for folding two copies of it
 * together. Counts per mode, category and weekday are kept as JSON text; the accessors decode them
 * into maps, and merge encodes the combined maps back. Weekday names go through a strict number
 * parser on reading and are written in plain decimal form.
 */
#include "model/MonthlyStatsBucket.h"

#include "base/Clock.h"
#include "base/RandomUuid.h"
#include "model/StatsBuckets.h"

#include <algorithm>
#include <limits>

namespace tirn {

namespace {

// An optional sign, then ASCII digits only, within the signed 64-bit range.
std::optional<qint64> parseDecimal(const QString& name)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < name.size() && (name[i] == u'+' || name[i] == u'-')) {
        negative = name[i] == u'-';
        ++i;
    }
    if (i == name.size())
        return std::nullopt;
    // Accumulate towards the negative side, which holds one value more.
    qint64 value = 0;
    // For "-42" the value goes 0, -4, -42 and is returned as it is; for "42" it is negated at the
    // end.
    for (; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests the bound before multiplying, as signed overflow is undefined. Division truncates
        // towards zero, which gives the smallest value that still fits: with digit 8 the limit is
        // -922337203685477580, with digit 9 it is -922337203685477579.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // This value has no positive counterpart, so "9223372036854775808" is refused while the same
    // digits after a minus sign are accepted.
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

// Yields the union of both key sets with the larger count for shared keys: {a: 2, b: 5} and {b: 3,
// c: 1} give {a: 2, b: 5, c: 1}.
template <typename Key>
QMap<Key, qint64> largerCounts(QMap<Key, qint64> target, const QMap<Key, qint64>& source)
{
    for (auto it = source.cbegin(); it != source.cend(); ++it) {
        auto found = target.find(it.key());
        if (found == target.end())
            target.insert(it.key(), it.value());
        else
            *found = std::max(*found, it.value());
    }
    return target;
}

} // namespace

const RecordType& MonthlyStatsBucket::recordType()
{
    // Built on the first call and shared afterwards. ModelContext compares and keys types by
    // address, so this must stay a single instance.
    static const RecordType type = RecordType::define<MonthlyStatsBucket>(
        "MonthlyStatsBucket",
        {
            column("id", &MonthlyStatsBucket::id, ColumnOption::indexed),
            column("year", &MonthlyStatsBucket::year),
            column("month", &MonthlyStatsBucket::month),
            column("count", &MonthlyStatsBucket::count),
            column("words", &MonthlyStatsBucket::words),
            column("characters", &MonthlyStatsBucket::characters),
            column("durationSeconds", &MonthlyStatsBucket::durationSeconds),
            column("aiFixCount", &MonthlyStatsBucket::aiFixCount),
            column("enhancedCount", &MonthlyStatsBucket::enhancedCount),
            column("offlineCount", &MonthlyStatsBucket::offlineCount),
            column("sentToComputersCount", &MonthlyStatsBucket::sentToComputersCount),
            column("fallbackCount", &MonthlyStatsBucket::fallbackCount),
            column("longestWords", &MonthlyStatsBucket::longestWords),
            column("longestDate", &MonthlyStatsBucket::longestDate),
            column("modeCountsJSON", &MonthlyStatsBucket::modeCountsJSON),
            column("categoryCountsJSON", &MonthlyStatsBucket::categoryCountsJSON),
            column("weekdayCountsJSON", &MonthlyStatsBucket::weekdayCountsJSON),
            column("updatedAt", &MonthlyStatsBucket::updatedAt),
            column("dedupSalt", &MonthlyStatsBucket::dedupSalt),
        });
    return type;
}

MonthlyStatsBucket::MonthlyStatsBucket()
    : id(RandomUuid::make()), updatedAt(Clock::now()), dedupSalt(RandomUuid::make())
{
}

// The delegated constructor sets a random id, which is then replaced by one derived from the year
// and month; dedupSalt stays random.
MonthlyStatsBucket::MonthlyStatsBucket(qint64 y, qint64 m) : MonthlyStatsBucket()
{
    id = StatsBuckets::bucketID(StatsBuckets::monthlyKey(y, m));
    year = y;
    month = m;
}

QMap<QString, qint64> MonthlyStatsBucket::modeCounts() const
{
    return StatsBuckets::decodeCounts(modeCountsJSON);
}

QMap<QString, qint64> MonthlyStatsBucket::categoryCounts() const
{
    return StatsBuckets::decodeCounts(categoryCountsJSON);
}

// Names that are not decimal numbers are left out of the result, so writing the map back drops
// them from the JSON.
QMap<qint64, qint64> MonthlyStatsBucket::weekdayCounts() const
{
    QMap<qint64, qint64> result;
    const auto stored = StatsBuckets::decodeCounts(weekdayCountsJSON);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        // Names that parse to the same number ("3", "03") add up.
        if (const auto day = parseDecimal(it.key()))
            result[*day] += it.value();
    }
    return result;
}

// Takes the larger value instead of adding: counts of 5 and 8 give 8, not 13. Merging the same
// source a second time therefore does not inflate the totals. The result goes into target, and
// source is left unchanged.
void MonthlyStatsBucket::merge(MonthlyStatsBucket& target, const MonthlyStatsBucket& source)
{
    for (qint64 MonthlyStatsBucket::*field :
         {&MonthlyStatsBucket::count, &MonthlyStatsBucket::words, &MonthlyStatsBucket::characters,
          &MonthlyStatsBucket::aiFixCount, &MonthlyStatsBucket::enhancedCount, &MonthlyStatsBucket::offlineCount,
          &MonthlyStatsBucket::sentToComputersCount, &MonthlyStatsBucket::fallbackCount})
        target.*field = std::max(target.*field, source.*field);
    target.durationSeconds = std::max(target.durationSeconds, source.durationSeconds);
    // The date belongs to the record length, so both move together. On a tie the target keeps its
    // own date.
    if (source.longestWords > target.longestWords) {
        target.longestWords = source.longestWords;
        target.longestDate = source.longestDate;
    }
    target.modeCountsJSON = StatsBuckets::encodeCounts(largerCounts(target.modeCounts(), source.modeCounts()));
    target.categoryCountsJSON =
        StatsBuckets::encodeCounts(largerCounts(target.categoryCounts(), source.categoryCounts()));
    // Reading and rewriting also tidies the names: "3" with 4 and "03" with 2 come back as a
    // single "3" with 6.
    target.setWeekdayCounts(largerCounts(target.weekdayCounts(), source.weekdayCounts()));
    target.updatedAt = std::max(target.updatedAt, source.updatedAt);
}

void MonthlyStatsBucket::setWeekdayCounts(const QMap<qint64, qint64>& counts)
{
    QMap<QString, qint64> named;
    // Distinct numbers give distinct names, so no insert overwrites another.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        named.insert(QString::number(it.key()), it.value());
    weekdayCountsJSON = StatsBuckets::encodeCounts(named);
}

} // namespace tirn
