#include "base/TimerTimeout.h"

#include "support/Await.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace tirn {

namespace {

using namespace std::chrono_literals;

// Waits once for `timer` and counts the waits that ended.
QCoro::Task<> waitOnce(QTimer& timer, int& ended)
{
    TimerTimeout timeout(timer);
    co_await timeout;
    ++ended;
}

} // namespace

TEST(TimerTimeout, AWaitEndsWhenThePreciseTimerFiresAndNotBefore)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QElapsedTimer since;
    since.start();
    timer.start(80ms);
    int ended = 0;
    test::await(waitOnce(timer, ended));
    EXPECT_EQ(ended, 1);
    EXPECT_GE(since.elapsed(), 80);
}

TEST(TimerTimeout, AWaitOnATimerThatDoesNotRunGoesStraightOn)
{
    QTimer timer;
    int ended = 0;
    QCoro::Task<> waiting = waitOnce(timer, ended);
    EXPECT_EQ(ended, 1) << "the wait should end without a turn of the event loop";
    test::await(std::move(waiting));
}

// As a cancelled pause does: the timer is started again at zero while the coroutine waits.
TEST(TimerTimeout, RestartingTheTimerAtZeroEndsTheWaitAtOnce)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(60s);
    int ended = 0;
    QCoro::Task<> waiting = waitOnce(timer, ended);
    EXPECT_EQ(ended, 0);
    QElapsedTimer since;
    since.start();
    timer.start(0);
    test::await(std::move(waiting));
    EXPECT_EQ(ended, 1);
    EXPECT_LT(since.elapsed(), 30'000);
}

// The coroutine's frame is gone after the first timeout: the next ones must not reach it.
TEST(TimerTimeout, ARepeatingTimerThatFiresAgainLeavesAnEndedWaitAlone)
{
    QTimer timer;
    timer.start(2ms);
    int fired = 0;
    QObject::connect(&timer, &QTimer::timeout, [&fired] { ++fired; });
    int ended = 0;
    test::await(waitOnce(timer, ended));
    ASSERT_TRUE(test::spinUntil([&] { return fired >= 5; }));
    EXPECT_EQ(ended, 1);
}

} // namespace tirn
