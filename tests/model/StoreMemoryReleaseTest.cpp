// After long passes the program gives back what they left free: the store's connections let go
// of their page caches once the last pass of a run hands the store back.
#include "StoreFixtures.h"
#include "base/MemoryRelease.h"
#include "base/SqliteDatabase.h"
#include "model/store/StorePassLock.h"
#include "support/Await.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tirn {

namespace {

qint64 pageCacheBytes(SqliteDatabase& db)
{
    int current = 0;
    int highest = 0;
    sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0);
    return current;
}

} // namespace

TEST(StoreMemoryRelease, TheLastPassOfARunLetsTheStoreCachesGoOnce)
{
    auto container = test::openStore();
    ASSERT_TRUE(container);
    ModelContext& context = container->mainContext();
    for (int i = 0; i < 4000; ++i)
        context.insert(test::dictation(QStringLiteral("dictée %1 ").arg(i).repeated(20)));
    ASSERT_TRUE(context.save().has_value());
    // What a pass leaves in the connection's cache.
    ASSERT_TRUE(context.fetch<Transcription>().has_value());
    const qint64 filled = pageCacheBytes(container->database(0));
    ASSERT_GT(filled, 1 << 20);

    MemoryRelease& release = MemoryRelease::shared();
    const int before = release.releases();
    // Two passes in a row: the second takes the store as the first hands it back.
    StorePassLock::Hold first = test::await(container->passLock().acquire());
    auto second = [&]() -> QCoro::Task<> { StorePassLock::Hold turn = co_await container->passLock().acquire(); };
    QCoro::Task<> waiting = second();
    first.release();
    test::await(std::move(waiting));
    EXPECT_FALSE(container->passLock().isHeld());
    EXPECT_EQ(release.releases(), before) << "the release waits for the passes to be quiet";

    ASSERT_TRUE(test::spinUntil([&] { return release.releases() > before; },
                                std::chrono::milliseconds(MemoryRelease::quietMs * 5)));
    EXPECT_EQ(release.releases(), before + 1) << "one release for the run of passes";
    EXPECT_LT(pageCacheBytes(container->database(0)), filled / 4);
}

} // namespace tirn
