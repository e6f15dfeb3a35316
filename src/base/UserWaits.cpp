/*
 * Counts open scopes over one shared clock: the first starts it, and the last to end banks its
 * time in endedWaits.
 */
#include "base/UserWaits.h"

#include <algorithm>

namespace tirn {

namespace {

int openWaits = 0;
QElapsedTimer sinceFirstOpened;
qint64 endedWaits = 0;

} // namespace

UserWaits::Scope::Scope()
{
    if (openWaits++ == 0)
        sinceFirstOpened.start();
}

UserWaits::Scope::~Scope()
{
    if (--openWaits == 0)
        endedWaits += sinceFirstOpened.nsecsElapsed();
}

qint64 UserWaits::waitedNanoseconds()
{
    return endedWaits + (openWaits > 0 ? sinceFirstOpened.nsecsElapsed() : 0);
}

UserWaits::Stopwatch::Stopwatch() : m_waitedBefore(waitedNanoseconds())
{
    m_elapsed.start();
}

double UserWaits::Stopwatch::seconds() const
{
    const qint64 waited = waitedNanoseconds() - m_waitedBefore;
    // Under an open wait, waited can slightly exceed elapsed, as the baseline is read before
    // m_elapsed starts.
    return double(std::max<qint64>(m_elapsed.nsecsElapsed() - waited, 0)) / 1e9;
}

} // namespace tirn
