#pragma once

#include <QString>

#include <optional>

namespace tirn {

// Orders the changes of computers whose clocks disagree a little: a stamp is the wall time in
// milliseconds, a counter for stamps made within one millisecond or behind a stamp seen from
// another computer, and the device, which settles the last tie. Stamps compare as text.
class HybridClock {
public:
    explicit HybridClock(QString deviceID);

    // How far past this computer's own time a stamp from elsewhere may take this clock; one
    // dated later (a computer with a wrong clock, a damaged batch) is taken in as now, or every
    // stamp this computer made afterwards would be dated that far too. The version it stamps
    // keeps it: an edit made on top of that version is stamped after it (`stampSave`), and
    // every computer orders it the same way.
    static constexpr qint64 maxAheadMs = 24LL * 60 * 60 * 1000;

    // A stamp later than every stamp this clock made or observed.
    QString tick(qint64 nowMs);
    // The stamp of a change saved at `savedMs` to a record whose last stamp is `previous`
    // (empty for a record that never travelled): the save's own time, so that of two edits
    // made apart the later one wins, unless that would not come after `previous` (an edit
    // made on top of a version always wins over it, whatever the wall clocks say).
    QString stampSave(qint64 savedMs, const QString& previous) const;
    // Takes in a stamp from another computer (or this one's last, at open), bounded as
    // `bounded` does. False when it had to be brought back to now.
    bool observe(const QString& stamp, qint64 nowMs);
    bool observe(const QString& stamp);
    // The last stamp made or observed (empty before any).
    QString last() const;

    static bool isValid(const QString& stamp);
    // The stamp itself, or, when it is dated more than `maxAheadMs` after `nowMs`, the same
    // stamp dated `nowMs`.
    static QString bounded(const QString& stamp, qint64 nowMs);
    static std::optional<qint64> wallTimeMs(const QString& stamp);

private:
    QString m_device;
    qint64 m_ms = 0;
    qint64 m_counter = 0;
};

} // namespace tirn
