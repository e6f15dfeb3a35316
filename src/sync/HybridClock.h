#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace tirn {

// Orders the changes of computers whose clocks disagree a little: a stamp is the wall time in
// milliseconds, a counter for stamps made within one millisecond or behind a stamp seen from
// another computer, and the device, which settles the last tie. Stamps compare as text.
//
// A computer whose clock runs days ahead or behind would stamp its saves days away from the
// others' and order them wrongly against the edits and deletions they make meanwhile. The clock
// therefore learns, from what it reads of the other computers, how far its own time runs from
// theirs, and stamps at its time moved by that much (`offsetMs`). It only takes what a delay
// cannot fake: another computer's save stamped later than this computer's time when it is read
// (this clock is behind it at least that much), and another computer's word that this
// computer's stamps reached it ahead of its own time (this clock is ahead at least that much;
// each batch says so of the computers its writer read). Each side counts the middle of the
// computers' values, this one's own (none) among them: a computer whose clock alone is wrong
// comes to the others' time once it has read their batches and they its own, while one wrong
// clock among right ones moves none of them, and of two computers that disagree neither moves.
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

    // Takes in the save stamped `stamp` by another computer, read at this computer's time
    // `wallMs` in a batch whose writer moved its time by `writerOffsetMs`. A stamp made on top
    // of another version (a counter) says nothing of its computer's time. Of each computer, the
    // largest gap read within `keptMs` of the reading that set it counts: a batch read late
    // only makes a gap smaller (the clock then moves less, never too far), and a clock set
    // right since is followed within that time.
    void learn(const QString& stamp, qint64 wallMs, qint64 writerOffsetMs);
    static constexpr qint64 keptMs = 60LL * 60 * 1000;
    // Another computer's word of how far ahead of its time this computer's stamps reached it.
    void takeReport(const QString& device, qint64 aheadMs);
    // How far this clock moves its computer's time (see above), never more than `maxOffsetMs`
    // either way: batches in the folder (outside input) cannot date this computer's stamps
    // years away.
    qint64 offsetMs() const;
    static constexpr qint64 maxOffsetMs = 30LL * 24 * 60 * 60 * 1000;
    // This computer's time `wallMs` as the clock counts it.
    qint64 correctedMs(qint64 wallMs) const { return wallMs + offsetMs(); }
    // How far ahead of this computer's time, as the clock counts it, each other computer's own
    // time ran (its stamps without its offset), for the batches this computer writes.
    QHash<QString, qint64> aheadOfHere() const;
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
    struct Seen {
        qint64 gap = 0;
        qint64 atMs = 0; // this computer's time when it was read
    };
    static void keep(QHash<QString, Seen>& seen, const QString& device, qint64 gap, qint64 wallMs);

    // By device: how far its stamps ran ahead of this computer's own time when read; how far its
    // own time did (its stamps without its offset); how far ahead of its time it says this
    // computer's stamps reached it.
    QHash<QString, Seen> m_behind;
    QHash<QString, Seen> m_ahead;
    QHash<QString, qint64> m_reported;
};

} // namespace tirn
