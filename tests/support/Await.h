#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn::test {

// Runs a task to completion on this thread's event loop and returns its result.
template <typename T>
T await(QCoro::Task<T>&& task)
{
    std::optional<T> result;
    auto run = [](QCoro::Task<T> t, std::optional<T>& out) -> QCoro::Task<> { out.emplace(co_await std::move(t)); };
    QCoro::waitFor(run(std::move(task), result));
    return std::move(*result);
}

inline void await(QCoro::Task<>&& task)
{
    QCoro::waitFor(std::move(task));
}

// How much longer than usual things take: TIRN_TEST_TIME_SCALE, set where everything runs slower
// (scripts/test-sanitizers.sh sets it for its instrumented build); 1 otherwise.
inline double timeScale()
{
    static const double scale = [] {
        bool valid = false;
        const double given = qEnvironmentVariable("TIRN_TEST_TIME_SCALE").toDouble(&valid);
        return valid && given >= 1.0 ? given : 1.0;
    }();
    return scale;
}

// `d` lengthened by `timeScale()`: for the fixed waits a slower build needs longer.
inline std::chrono::milliseconds scaled(std::chrono::milliseconds d)
{
    return std::chrono::milliseconds(qint64(double(d.count()) * timeScale()));
}

// Spins the event loop until `done` holds or the time runs out (lengthened by `timeScale()`);
// returns `done()`.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    limit = scaled(limit);
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Lets the event loop run for a while, and for a few turns at least: on a busy machine the
// time can run out after one turn, before what that turn queued (a new child widget's show,
// a zero timer's follow-up) has run.
inline void spinFor(std::chrono::milliseconds d)
{
    QElapsedTimer t;
    t.start();
    for (int turns = 0; turns < 5 || t.elapsed() < d.count(); ++turns) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

} // namespace tirn::test
