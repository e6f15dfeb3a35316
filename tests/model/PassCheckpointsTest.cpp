#include "model/store/PassCheckpoints.h"

#include "StoreFixtures.h"
#include "base/PassPool.h"
#include "base/SqliteDatabase.h"

#include <QFileInfo>
#include <QThreadPool>

using namespace tirn;

namespace {

qint64 automaticCheckpointPages(ModelContainer& container)
{
    auto rows = container.database(0).query(QStringLiteral("PRAGMA wal_autocheckpoint"));
    if (!rows || rows->empty() || rows->front().empty())
        return -1;
    const auto* pages = std::get_if<qint64>(&rows->front().front());
    return pages ? *pages : -1;
}

} // namespace

TEST(PassCheckpoints, ASaveReachesTheStoreFileThroughThePassesThreadsAndTheStoreGetsItsOwnCheckpointsBack)
{
    auto container = test::openStore();
    ASSERT_TRUE(container);
    ModelContext& context = container->mainContext();
    const qint64 ownPages = automaticCheckpointPages(*container);
    EXPECT_GT(ownPages, 0);
    {
        PassCheckpoints checkpoints(*container);
        EXPECT_EQ(automaticCheckpointPages(*container), 0);
        for (int i = 0; i < 50; ++i)
            context.insert(test::dictation(QStringLiteral("dictée numéro %1 de la réunion du matin").arg(i)));
        ASSERT_TRUE(context.save().has_value());
        // The save is in the log; the store file itself has not grown yet.
        const qint64 before = QFileInfo(test::storePath()).size();
        checkpoints.afterSave();
        // Copied on the passes' threads, below the window: on one processor, a history's
        // pages copied back never take it from the window.
        ASSERT_TRUE(passPool().waitForDone(30000));
        EXPECT_GT(QFileInfo(test::storePath()).size(), before);
    }
    EXPECT_EQ(automaticCheckpointPages(*container), ownPages);
    auto fresh = container->makeContext();
    EXPECT_EQ(fresh->fetchCount<Transcription>().value(), 50);
}
