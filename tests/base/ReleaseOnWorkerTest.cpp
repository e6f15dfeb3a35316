#include "base/ReleaseOnWorker.h"

#include "base/WorkerPool.h"

#include <QByteArray>
#include <QThread>
#include <QThreadPool>

#include <atomic>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

// Notes the thread its last copy is destroyed on.
struct ReleaseWitness {
    std::shared_ptr<std::atomic<QThread*>> where = std::make_shared<std::atomic<QThread*>>(nullptr);
    std::shared_ptr<int> token = std::shared_ptr<int>(new int(0), [where = where](int* p) {
        where->store(QThread::currentThread());
        delete p;
    });
};

} // namespace

TEST(ReleaseOnWorkerTest, TheLastReferenceGoesOnAWorkerThread)
{
    ReleaseWitness witness;
    const auto where = witness.where;
    releaseOnWorker(std::move(witness.token));
    ASSERT_TRUE(workerPool().waitForDone(30000));
    ASSERT_NE(where->load(), nullptr);
    EXPECT_NE(where->load(), QThread::currentThread());
}

TEST(ReleaseOnWorkerTest, ABufferStillSharedHereStaysWhole)
{
    QByteArray bytes(1 << 20, 'x');
    QByteArray copy = bytes;
    releaseOnWorker(std::move(copy));
    ASSERT_TRUE(workerPool().waitForDone(30000));
    EXPECT_EQ(bytes.size(), 1 << 20);
    EXPECT_EQ(bytes.count('x'), 1 << 20);
}
