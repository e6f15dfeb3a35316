// The long passes run below the window: on a machine with one core the main thread is served
// as soon as it has work, and the pass takes what is left.
#include "StoreFixtures.h"
#include "base/PassPool.h"
#include "model/store/PassWriter.h"
#include "support/Await.h"

#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tirn {

namespace {

int niceOfThisThread()
{
    return getpriority(PRIO_PROCESS, id_t(gettid()));
}

} // namespace

TEST(PassPriority, PassesRunBelowTheWindowAndTheWindowStaysWhereItWas)
{
    const int window = niceOfThisThread();

    QFuture<int> onPool = runPass([] { return niceOfThisThread(); });
    EXPECT_GT(test::await([](QFuture<int> f) -> QCoro::Task<int> { co_return co_await f; }(onPool)), window);

    auto container = test::openStore();
    ASSERT_TRUE(container);
    int ofPage = window;
    {
        PassWriter writer(container->configurations());
        auto written = test::await(writer.run([&ofPage](ModelContext&) { ofPage = niceOfThisThread(); }));
        EXPECT_TRUE(written.has_value());
    }
    EXPECT_GT(ofPage, window) << "a page of a pass";
    EXPECT_EQ(niceOfThisThread(), window);
}

} // namespace tirn
