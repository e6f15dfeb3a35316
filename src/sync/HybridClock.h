#pragma once

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace tirn {

// Orders the changes of computers whose clocks disagree a little: a stamp is the wall time in
// milliseconds, a counter for stamps made within one millisecond or behind a stamp seen from
// another computer, and the device, which settles the last tie. Stamps compare as text.
//
// A computer whose clock runs days ahead or behind would stamp its saves days away from the
// others' and order them wrongly against the edits and deletions they make meanwhile. The clock
// therefore learns, from what it reads of the other computers, how far its own time runs from
// theirs, and stamps at its time moved by that much (`offsetMs`). Of each other computer it
// keeps two bounds on how far that computer's own clock runs from this one's, each one a delay
// cannot move past the truth: how far ahead its saves were when read here (at least that far,
// `learn`), and its word of how far ahead of its own time this computer's saves reached it (at
// most that far the other way, `takeReport`), a word taken only within what this computer saw
// of that computer's saves itself. Every computer comes to one time, the same for all: the
// earlier of the middle ones among the computers' own clocks, this one's among them. So a
// computer whose clock alone is wrong comes to the others' time, one wrong clock among right ones
// moves none of them, and computers whose clocks all disagree still end on one time. What a file
// from elsewhere says never moves it by more than `maxOffsetMs`: a stamp or a word further away
// than that is no clock's and says nothing.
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
    // The computer whose stamps it makes.
    const QString& device() const { return m_device; }

    // Takes in the save stamped `stamp` by another computer, read at this computer's own time
    // `wallMs` in a batch whose writer moved its time by `writerOffsetMs`: that computer's own
    // time (the stamp without its offset) ran at least that far ahead of this one's. A stamp made
    // on top of another version (a counter) says nothing of its computer's time, nor does one, or
    // an offset, more than `maxOffsetMs` away. Of each computer, the largest gap read over the
    // last `keptMs` counts: a batch read late only makes a gap smaller (the clock then moves less,
    // never too far), and a clock set right since is followed within that time.
    void learn(const QString& stamp, qint64 wallMs, qint64 writerOffsetMs);
    static constexpr qint64 keptMs = 60LL * 60 * 1000;
    // Another computer's word, taken at this computer's time `wallMs`, of how far ahead of its own
    // time this computer's own time ran (this one's saves without this one's offset, as it read
    // them); one more than `maxOffsetMs` away says nothing. A word of saves read late says less:
    // of each computer, the largest word within `keptMs` counts, as for the gaps.
    void takeReport(const QString& device, qint64 aheadMs, qint64 wallMs);
    // How far this clock moves its computer's time (see above), never more than `maxOffsetMs`
    // either way: batches in the folder (outside input) cannot date this computer's stamps
    // years away.
    qint64 offsetMs() const;
    static constexpr qint64 maxOffsetMs = 30LL * 24 * 60 * 60 * 1000;
    // Whether `ms` is a difference between two clocks the clock takes in.
    static bool isWithinBound(qint64 ms) { return ms >= -maxOffsetMs && ms <= maxOffsetMs; }
    // This computer's time `wallMs` as the clock counts it.
    qint64 correctedMs(qint64 wallMs) const { return wallMs + offsetMs(); }
    // How far ahead of this computer's time, as the clock counts it, each other computer's own
    // time ran (its stamps without its offset), for the batches this computer writes.
    QHash<QString, qint64> aheadOfHere() const;
    // How far ahead of this computer's own time each other computer's own time ran, for the
    // whole-data document this computer writes.
    QHash<QString, qint64> aheadOfOwnTime() const;
    // How many computers it keeps what it learnt of: the ones read last.
    static constexpr int maxComputers = 64;
    // What it learnt, as the store keeps it, and read back.
    QString learntText() const;
    void restoreLearnt(const QString& text);

    static bool isValid(const QString& stamp);
    // The stamp itself, or, when it is dated more than `maxAheadMs` after `nowMs`, the same
    // stamp dated `nowMs`.
    static QString bounded(const QString& stamp, qint64 nowMs);
    static std::optional<qint64> wallTimeMs(const QString& stamp);
    // The computer that made the stamp (empty for one that is not a stamp).
    static QString deviceOf(const QString& stamp);

private:
    QString m_device;
    qint64 m_ms = 0;
    qint64 m_counter = 0;
    // What was read of one computer over the last `keptMs`: the largest value of each quarter of
    // an hour, by this computer's time when the quarter began. A value read late after an hour
    // without news (a copy of an old stamp) does not undo what was read well a little earlier.
    struct Seen {
        struct Reading {
            qint64 gap = 0;
            qint64 atMs = 0;
        };
        std::vector<Reading> readings; // the oldest first
        qint64 largest() const;
        qint64 lastReadMs() const { return readings.empty() ? 0 : readings.back().atMs; }
    };
    static constexpr qint64 slotMs = keptMs / 4;
    static void keep(QHash<QString, Seen>& seen, const QString& device, qint64 gap, qint64 wallMs);

    // By device: how far its own time ran ahead of this computer's own time when read; its word
    // of how far ahead of its own time this computer's own time ran.
    QHash<QString, Seen> m_ahead;
    QHash<QString, Seen> m_reported;
};

} // namespace tirn
