#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace tirn::bench {

// Watches the main thread's event loop: a 2 ms timer notes the longest gap between two of
// its ticks, which is the longest time the interface could not repaint or take input. With
// TIRN_STALL_LOG set, each gap over 25 ms goes to the standard error with its start and end on
// the monotonic clock, to be read against a trace of the process (perf -k CLOCK_MONOTONIC), and
// the processor time the thread ran in it: a gap far above it waited (for a processor other
// programs held, or for a lock), one close to it worked.
class EventLoopStallProbe : public QObject {
public:
    EventLoopStallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        if (m_log) {
            // The first call of a library's function looks its symbol up, which on a machine
            // short of memory reads the library from disk: done here, not inside a gap.
            std::fprintf(stderr, "tirn-stall-log %.6f %.6f\n", monotonicSeconds(), threadSeconds());
        }
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_lastRan = m_log ? threadSeconds() : 0;
        m_timer.start();
    }
    // Counts the gap up to now as well, so that a stall that ends the watch is not missed.
    double stop()
    {
        tick();
        m_timer.stop();
        return m_longest;
    }
    double longestGapMs() const { return m_longest; }
    // The longest gap so far, the one still open included, while the watch goes on.
    double longestSoFar()
    {
        tick();
        return m_longest;
    }

private:
    static double monotonicSeconds()
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
    static double threadSeconds()
    {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const double gap = double(now - m_last) / 1e6;
        m_longest = std::max(m_longest, gap);
        const double ran = m_log ? threadSeconds() : 0;
        if (gap > 25 && m_log) {
            const double end = monotonicSeconds();
            std::fprintf(stderr, "tirn-stall %.6f %.6f %.1f ran %.1f\n", end - gap / 1e3, end, gap,
                         (ran - m_lastRan) * 1e3);
        }
        m_last = now;
        m_lastRan = ran;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_lastRan = 0;
    double m_longest = 0;
    const bool m_log = qEnvironmentVariableIsSet("TIRN_STALL_LOG");
};

// The same watch over an idle event loop for `ms` milliseconds: what the machine alone costs
// the thread (a processor shared with other work), to read a pass's figure against.
inline double idleLoopLongestStall(int ms = 3000)
{
    EventLoopStallProbe control;
    control.start();
    QEventLoop idle;
    QTimer::singleShot(ms, &idle, &QEventLoop::quit);
    idle.exec();
    return control.stop();
}

} // namespace tirn::bench
