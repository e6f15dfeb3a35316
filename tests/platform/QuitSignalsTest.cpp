#include "platform/QuitSignals.h"

#include "base/RunEnd.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

// A signal that comes while the main thread is busy (a long step of the start-up, say) begins
// the run's end at once: the passes on workers stop at their next page, and the end's deadline
// is the one the process is held to, counted from the signal.
TEST(QuitSignals, TheEndBeginsAtTheSignalEvenWhileTheMainThreadIsBusy)
{
    // Far off, so that the countdown does not end the test's process.
    QuitSignals signals(1h);
    ASSERT_TRUE(signals.isInstalled());
    ASSERT_FALSE(RunEnd::begun());
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::raise(SIGTERM), 0);
    // No turn of the event loop meanwhile.
    while (!RunEnd::begun() && std::chrono::steady_clock::now() < sent + 10s)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(RunEnd::begun());
    EXPECT_LT(RunEnd::deadline() - (sent + RunEnd::limit), 1s);
}

} // namespace tirn
