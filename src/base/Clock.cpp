/*
 * Supplies the current time, from a replaceable source when one is set, and converts dates to and
 * from the 2001 reference.
 */
#include "base/Clock.h"

#include <cmath>
#include <mutex>

namespace tirn {

namespace {
std::mutex& overrideMutex()
{
    static std::mutex m;
    return m;
}
std::function<QDateTime()>& overrideSource()
{
    static std::function<QDateTime()> f;
    return f;
}
} // namespace

QDateTime Clock::now()
{
    {
        std::lock_guard lock(overrideMutex());
        // The source runs with the mutex held, so it must not call back into Clock.
        if (overrideSource())
            return overrideSource()().toUTC();
    }
    return QDateTime::currentDateTimeUtc();
}

double Clock::nowSince1970()
{
    return now().toMSecsSinceEpoch() / 1000.0;
}

void Clock::setOverride(std::function<QDateTime()> source)
{
    std::lock_guard lock(overrideMutex());
    overrideSource() = std::move(source);
}

void Clock::clearOverride()
{
    setOverride({});
}

double Clock::secondsSinceReferenceDate(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - referenceDateOffset;
}

QDateTime Clock::dateFromReferenceSeconds(double seconds)
{
    // Rounds rather than truncates, so a floating-point error cannot lose a millisecond. Zero
    // seconds gives 978307200000 ms, the reference date.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + referenceDateOffset) * 1000.0)), Qt::UTC);
}

} // namespace tirn
