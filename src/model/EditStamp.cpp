/*
 * Dates edits and deletions by the later of the clock and the version they act on, and caps
 * displayed stamps at the present.
 */
#include "model/EditStamp.h"

#include "base/Clock.h"

namespace tirn {

QDateTime EditStamp::after(const QDateTime& version, const QDateTime& now)
{
    if (!version.isValid())
        return now;
    // A version dated 12:00:05.000 and edited at 12:00:00.000 is stamped 12:00:05.001.
    const QDateTime next = version.toUTC().addMSecs(stepMs);
    return next > now ? next : now;
}

QDateTime EditStamp::after(const QDateTime& version)
{
    return after(version, Clock::now());
}

QDateTime EditStamp::deletionOf(const QDateTime& version, const QDateTime& now)
{
    return version.isValid() && version > now ? version.toUTC() : now;
}

QDateTime EditStamp::deletionOf(const QDateTime& version)
{
    return deletionOf(version, Clock::now());
}

QDateTime EditStamp::shown(const QDateTime& stamp, const QDateTime& now)
{
    return stamp.isValid() && stamp > now ? now : stamp;
}

} // namespace tirn
