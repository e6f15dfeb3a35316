#include "base/UserWaits.h"

#include <QElapsedTimer>

#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace tirn {

using namespace std::chrono_literals;

// Two questions waiting at once are one stretch of the user's time, and a stopwatch leaves
// out only what passed while it ran.
TEST(UserWaits, AStopwatchLeavesOutTheTimeQuestionsWaitedOnceEvenWhenTheyOverlap)
{
    const UserWaits::Stopwatch whole;
    QElapsedTimer wall;
    wall.start();
    std::this_thread::sleep_for(50ms);
    std::optional<UserWaits::Scope> first;
    first.emplace();
    QElapsedTimer asked;
    asked.start();
    const UserWaits::Stopwatch during;
    {
        const UserWaits::Scope second;
        std::this_thread::sleep_for(300ms);
    }
    std::this_thread::sleep_for(100ms);
    first.reset();
    const double question = double(asked.nsecsElapsed()) / 1e9;
    QElapsedTimer after;
    after.start();
    std::this_thread::sleep_for(50ms);
    // Against the wall clock, so that the longer sleeps of a loaded machine change nothing; the
    // overlap counted twice would be 300 ms off.
    const double total = double(wall.nsecsElapsed()) / 1e9;
    EXPECT_NEAR(whole.seconds(), total - question, 0.1);
    EXPECT_NEAR(during.seconds(), double(after.nsecsElapsed()) / 1e9, 0.1);
}

} // namespace tirn
