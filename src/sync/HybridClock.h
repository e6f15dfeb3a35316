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

    // A stamp later than every stamp this clock made or observed.
    QString tick(qint64 nowMs);
    // Takes in a stamp from another computer (or this one's last, at open).
    void observe(const QString& stamp);
    // The last stamp made or observed (empty before any).
    QString last() const;

    static bool isValid(const QString& stamp);
    static std::optional<qint64> wallTimeMs(const QString& stamp);

private:
    QString m_device;
    qint64 m_ms = 0;
    qint64 m_counter = 0;
};

} // namespace tirn
