#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace tirn::test {

// The longest time the event loop went without turning while it is watched: a check that
// nothing holds the main thread, not a speed target.
class EventLoopWatch {
public:
    EventLoopWatch()
    {
        m_clock.start();
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(10);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_tick.start();
    }

    // Ends the watch; the longest gap in milliseconds.
    qint64 stop()
    {
        m_tick.stop();
        return m_longest;
    }
    // Milliseconds since the watch began.
    qint64 elapsed() const { return m_clock.elapsed(); }

private:
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace tirn::test
