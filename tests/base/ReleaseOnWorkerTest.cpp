#include "base/ReleaseOnWorker.h"

#include "base/WorkerPool.h"

#include <QByteArray>
#include <QThread>
#include <QThreadPool>

#include <atomic>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace tirn;

namespace {

// Notes the thread its last copy is destroyed on, and that thread's nice value then.
struct ReleaseWitness {
    std::shared_ptr<std::atomic<QThread*>> where = std::make_shared<std::atomic<QThread*>>(nullptr);
    std::shared_ptr<std::atomic<int>> nice = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<int> token = std::shared_ptr<int>(new int(0), [where = where, nice = nice](int* p) {
        nice->store(getpriority(PRIO_PROCESS, id_t(gettid())));
        where->store(QThread::currentThread());
        delete p;
    });
};

} // namespace

TEST(ReleaseOnWorkerTest, TheLastReferenceGoesOnAThreadBelowTheWindow)
{
    ReleaseWitness witness;
    const auto where = witness.where;
    const auto nice = witness.nice;
    releaseOnWorker(std::move(witness.token));
    ASSERT_TRUE(releasePool().waitForDone(30000));
    ASSERT_NE(where->load(), nullptr);
    EXPECT_NE(where->load(), QThread::currentThread());
    // A whole history's pages handed back never take a shared processor from the window.
    EXPECT_GT(nice->load(), getpriority(PRIO_PROCESS, id_t(getpid())));
}

TEST(ReleaseOnWorkerTest, ABufferStillSharedHereStaysWhole)
{
    QByteArray bytes(1 << 20, 'x');
    QByteArray copy = bytes;
    releaseOnWorker(std::move(copy));
    ASSERT_TRUE(releasePool().waitForDone(30000));
    EXPECT_EQ(bytes.size(), 1 << 20);
    EXPECT_EQ(bytes.count('x'), 1 << 20);
}
