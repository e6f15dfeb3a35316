// The end of the run waits for the program's pools, within its bound.
#include "base/WorkerPool.h"

#include <QElapsedTimer>
#include <QSemaphore>

#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

TEST(WorkerPoolEndTest, TheEndWaitsForEveryPoolWithinItsBound)
{
    QThreadPool& own = newOwnPool(QStringLiteral("tirn-test-pool"), 1);
    QSemaphore release;
    QSemaphore begun;
    own.start([&] {
        begun.release();
        release.acquire();
    });
    begun.acquire();

    // A task that is still at work when the bound comes: the wait says so, at the bound.
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(waitForEveryPool(std::chrono::steady_clock::now() + 200ms));
    EXPECT_GE(waited.elapsed(), 190);
    EXPECT_LT(waited.elapsed(), 2000);

    // One that ends within it, on any pool, handing work to another as it ends: waited for.
    workerPool().start([&own] {
        std::this_thread::sleep_for(150ms);
        own.start([] { std::this_thread::sleep_for(100ms); });
    });
    release.release();
    waited.restart();
    EXPECT_TRUE(waitForEveryPool(std::chrono::steady_clock::now() + 5s));
    EXPECT_GE(waited.elapsed(), 200);
    EXPECT_EQ(own.activeThreadCount(), 0);
    EXPECT_EQ(workerPool().activeThreadCount(), 0);
}

} // namespace tirn
