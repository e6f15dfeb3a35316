#include "platform/SyntheticKeyEvents.h"

#include "base/Clock.h"

namespace tirn {

namespace {
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}
QDateTime g_lastAt = distantPast();
qint64 g_pending = 0;
} // namespace

QDateTime SyntheticKeyEvents::lastSyntheticEventAt()
{
    return g_lastAt;
}

qint64 SyntheticKeyEvents::pendingSyntheticEventCount()
{
    return g_pending;
}

void SyntheticKeyEvents::notePosted(qint64 presses)
{
    g_lastAt = Clock::now();
    g_pending += std::max<qint64>(presses, 0);
}

bool SyntheticKeyEvents::claimEvent(bool fromOurSource, const QDateTime& at)
{
    if (fromOurSource)
        return true;
    if (g_lastAt.msecsTo(at) > 2000) {
        g_pending = 0;
        return false;
    }
    if (g_pending >= 1) {
        --g_pending;
        // A long burst reaches the monitors over a while on a busy machine: the window runs
        // from the last of our events seen, so the tail of our own typing is still ours.
        if (at > g_lastAt)
            g_lastAt = at;
        return true;
    }
    return false;
}

void SyntheticKeyEvents::watchStarted()
{
    g_pending = 0;
}

void SyntheticKeyEvents::resetForTesting()
{
    g_lastAt = distantPast();
    g_pending = 0;
}

} // namespace tirn
