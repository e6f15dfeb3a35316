// Two computers, each a process of its own on one sync folder, that created the same month's
// statistics record before they first synced: after the merge both keep the same row.
#include "ComputerProcess.h"
#include "SyncFixture.h"
#include "model/MonthlyStatsBucket.h"
#include "sync/DuplicateMerge.h"
#include "sync/SyncFolderDocuments.h"

using namespace tirn;
using namespace tirn::test;

namespace {

// This process's computer: its cloud store, mirrored with the mirror paused until `resume`.
struct PausedComputer {
    PausedComputer()
        : container(*ModelStore::makeCloudContainer()),
          mirror(std::make_unique<CloudMirror>(*container, SyncFolder::standard(), SyncFolderDocuments::deviceID(),
                                               fastTiming()))
    {
        // The pause comes before the start so that nothing is exchanged until `sync`, which leaves
        // time to create a record the other computer has not seen.
        mirror->setPaused(true);
        mirror->start();
    }
    ModelContext& context() { return container->mainContext(); }
    void createMarch(qint64 count, qint64 words)
    {
        // The year and month give the bucket its id, so both computers make rows with the same id
        // but their own salts.
        auto bucket = std::make_shared<MonthlyStatsBucket>(2025, 3);
        bucket->count = count;
        bucket->words = words;
        context().insert(bucket);
        ASSERT_TRUE(context().save().has_value());
    }
    bool sync()
    {
        // This also lifts the pause for good, which `mergeAndSync` relies on: it must be called
        // after this one.
        mirror->setPaused(false);
        mirror->requestImport();
        mirror->requestExport();
        return spinUntil([this] { return mirror->isIdle(); }, std::chrono::seconds(30));
    }
    bool mergeAndSync()
    {
        // The merge is awaited before the export is asked for, so that what goes out is the merged
        // row.
        await(DuplicateMerge::mergeDuplicates(context()));
        mirror->requestExport();
        return spinUntil([this] { return mirror->isIdle(); }, std::chrono::seconds(30));
    }

    // The mirror refers to the container, so it is declared after it: built second, destroyed
    // first.
    std::shared_ptr<ModelContainer> container;
    std::unique_ptr<CloudMirror> mirror;
};

struct MarchRows {
    qint64 rows = 0;
    QString salt;
    qint64 count = 0;
    qint64 words = 0;
};

// Reads the store file directly, so rows are counted as saved. The salt and counters come from the
// first row alone and describe the whole only when `rows` is 1.
MarchRows marchRows(const QString& storePath)
{
    MarchRows found;
    auto db = SqliteDatabase::open(storePath);
    EXPECT_TRUE(db.has_value());
    auto rows = (*db)->query(QStringLiteral("SELECT dedupSalt, count, words FROM MonthlyStatsBucket WHERE id = ?"),
                             {idText(MonthlyStatsBucket(2025, 3).id)});
    EXPECT_TRUE(rows.has_value());
    // EXPECT does not stop the function, so a failed or empty query must leave here, before
    // front(), with zero rows.
    if (!rows || rows->empty())
        return found;
    found.rows = qint64(rows->size());
    found.salt = std::get<QString>(rows->front()[0]);
    found.count = std::get<qint64>(rows->front()[1]);
    found.words = std::get<qint64>(rows->front()[2]);
    return found;
}

} // namespace

// The other computer's half: "create" makes its March record and sends it; "merge" takes in
// what the first computer sent, merges and sends the result.
TEST(DedupProcess, Child)
{
    const QByteArray role = qgetenv("TIRN_MIRROR_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "runs only as the child of the two-process test";
    // The folders must be set before the settings and the store are opened, or the child would use
    // its parent's.
    becomeComputer(qEnvironmentVariable("TIRN_MIRROR_ROOT"));
    SettingsSuite::standard().setString(SyncFolder::rootKey, qEnvironmentVariable("TIRN_MIRROR_SYNC"));
    PausedComputer computer;
    if (role == "create")
        computer.createMarch(5, 100);
    ASSERT_TRUE(computer.sync());
    if (role == "merge") {
        ASSERT_TRUE(computer.mergeAndSync());
    }
}

TEST(DedupProcess, TwoComputersKeepOneMarchRowWithTheSameSaltAndTheLargerCounters)
{
    const QString syncRoot = chooseSyncFolder();
    const QString rootA = QDir(TestEnvironment::root()).filePath(QStringLiteral("computerA"));
    const QString childTest = QStringLiteral("DedupProcess.Child");
    // The sync folder is chosen first because the constructor reads it.
    PausedComputer b;
    b.createMarch(3, 200);
    ASSERT_EQ(runChild(childTest, QStringLiteral("create"), rootA, syncRoot), 0);

    ASSERT_TRUE(b.sync());
    // Syncing alone leaves both rows in place; only the merge folds them.
    EXPECT_EQ(marchRows(b.container->configurations().front().filePath).rows, 2);
    ASSERT_TRUE(b.mergeAndSync());
    // The same root as before reopens the first computer's store, now with B's result waiting in
    // the sync folder.
    ASSERT_EQ(runChild(childTest, QStringLiteral("merge"), rootA, syncRoot), 0);

    const MarchRows onB = marchRows(b.container->configurations().front().filePath);
    const MarchRows onA = marchRows(rootA + QStringLiteral("/data/tirn/tirn-cloudkit.store"));
    EXPECT_EQ(onB.rows, 1);
    EXPECT_EQ(onA.rows, 1);
    // Equal salts show that both kept the same row. Its counters are the larger of each pair: 5
    // from (5, 100) and 200 from (3, 200).
    EXPECT_EQ(onA.salt, onB.salt);
    EXPECT_FALSE(onA.salt.isEmpty());
    EXPECT_EQ(onB.count, 5);
    EXPECT_EQ(onB.words, 200);
    EXPECT_EQ(onA.count, 5);
    EXPECT_EQ(onA.words, 200);
}
