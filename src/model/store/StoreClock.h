#pragma once

#include <QDateTime>

#include <atomic>

namespace tirn {

// How far the road that syncs a store moved this computer's time (the store's mirror, or the
// whole-data document's sync, each by what its clock learnt of the other computers'): what every
// date this computer writes for the rule between deletions and edits is counted at, so that a
// deletion made here counts, on every computer and every road, at the time the others' clocks
// gave it. One per store file, shared by every configuration and connection of it (the window's,
// the passes', the mirror's own); no road that learnt anything leaves it at none. Any thread.
class StoreClock {
public:
    qint64 offsetMs() const { return m_offsetMs.load(std::memory_order_relaxed); }
    void setOffsetMs(qint64 offsetMs) { m_offsetMs.store(offsetMs, std::memory_order_relaxed); }
    // This computer's time `wall` as the store's clock counts it.
    QDateTime counted(const QDateTime& wall) const { return wall.isValid() ? wall.addMSecs(offsetMs()) : wall; }
    // Now, as it counts it.
    QDateTime now() const;

private:
    std::atomic<qint64> m_offsetMs{0};
};

} // namespace tirn
