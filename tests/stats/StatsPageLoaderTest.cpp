#include "stats/StatsPageLoader.h"

#include "model/store/ModelContainer.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"

#include <atomic>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tirn {

TEST(StatsPageLoaderTest, TheFiguresAreReadBelowTheWindow)
{
    auto opened = ModelStore::makeLegacyContainer();
    ASSERT_TRUE(opened.has_value());
    StatsPageLoader loader;
    bool loaded = false;
    QObject::connect(&loader, &StatsPageLoader::loaded, [&loaded](const StatsPageFigures&) { loaded = true; });
    loader.request(**opened);
    ASSERT_TRUE(test::spinUntil([&] { return loaded; }, std::chrono::seconds(30)));
    // The read's thread, once it has read: a whole history's figures never take a shared
    // processor from the window.
    std::atomic<int> nice = 0;
    StatsPageLoader::readPool().start([&nice] { nice = getpriority(PRIO_PROCESS, id_t(gettid())); });
    ASSERT_TRUE(StatsPageLoader::readPool().waitForDone(30000));
    EXPECT_GT(nice.load(), getpriority(PRIO_PROCESS, id_t(getpid())));
}

} // namespace tirn
