#pragma once

#include "sync/DeviceClocks.h"
#include "sync/HybridClock.h"

#include <QString>

#include <vector>

namespace tirn {

class ModelContainer;

// This computer's clock on the road of the whole-data document, as on the mirror's: what it
// learnt of the other computers' clocks from the write stamps the documents carry
// (`HybridClock`, by the same middle of the computers' values, so that one computer whose clock
// alone is wrong comes to the others' time while one wrong clock among right ones moves none of
// them), and what it knows of every computer's (`DeviceClocks`). Kept in the standard settings,
// not synced. Main thread.
class DocumentClock {
public:
    static inline const QString settingsKey = QStringLiteral("murmelbrook.sync.clock");

    // What the settings keep for this computer.
    explicit DocumentClock(QString deviceID);

    // Takes in a document's clocks, read at this computer's own time `wallMs`: learns from their
    // stamps and keeps them (saved).
    void learn(const DeviceClocks& document, qint64 wallMs);
    // How far this computer's clock moves its time: what the clock learnt, taken anew only when
    // it moves by more than `moveStepMs` or changes side (a clock set an hour wrong, a time zone
    // taken for another, is set right; the delays of the readings alone move it less), each move
    // kept with the moment it was taken, so that the edits made meanwhile count alike wherever
    // they are weighed.
    qint64 offsetMs() const { return m_moves.empty() ? 0 : m_moves.back().offsetMs; }
    static constexpr qint64 moveStepMs = 60LL * 1000;
    // What a document's deletions and edits are weighed with at `wallMs`: the document's own
    // clocks, what this computer knows of the computers it does not name, and this computer's as
    // its next write will carry it (its edits not sent yet go out with it).
    DeviceClocks weighing(const DeviceClocks& document, qint64 wallMs) const;
    // What this computer's document written at `wallMs` carries: what it knows, and its own entry
    // stamped then.
    DeviceClocks written(qint64 wallMs) const;
    // Dates this computer's deletions in the store of `container` (its files' `StoreClock`) by
    // what the clock learnt: the older store's one clock.
    void lendTo(ModelContainer& container) const;

private:
    DeviceClocks::Entry own(qint64 wallMs) const;
    void save(qint64 wallMs) const;

    QString m_device;
    HybridClock m_clock;
    DeviceClocks m_known;
    std::vector<DeviceClocks::Move> m_moves;
};

} // namespace tirn
