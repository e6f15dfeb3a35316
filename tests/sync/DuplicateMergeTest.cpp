// The duplicate merge over a real store file.
#include "sync/DuplicateMerge.h"

#include "SyncFixture.h"
#include "base/DebugLog.h"
#include "base/NotificationCenter.h"
#include "dictation/ModeChoice.h"
#include "model/APIUsageRecord.h"
#include "model/DeletionTombstone.h"
#include "model/MonthlyStatsBucket.h"
#include "sync/CloudMigrator.h"

#include <QElapsedTimer>
#include <QProcess>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

// Opens a real store file and counts what a pass announces, so a test can check the outcome in
// three places: the file, the log and the signals. The callbacks capture `this` and write to the
// counters, so they have to be detached before the fixture goes.
struct DedupStore {
    DedupStore()
        : path(QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("tirn-cloudkit.store"))),
          container(openCloudStore(path))
    {
        // `observer` is the context object of this connection, so Qt drops it when the fixture is
        // destroyed. The notification centre is shared and lives on, and would otherwise call into
        // a dead fixture from the next test.
        QObject::connect(&NotificationCenter::instance(), &NotificationCenter::posted, &observer,
                         [this](const QString& name, const QVariantMap&) {
                             if (name == NotificationCenter::iCloudSyncDidApplyRemoteData) {
                                 ++applied;
                                 appliedAfter = clock.elapsed();
                             }
                         });
        // The refresh hook is static, shared by the whole process. Replacing it with a counter
        // shows whether a pass asked for new statistics; the destructor has to clear it because
        // the lambda holds `this`.
        DuplicateMerge::setStatisticsRefresh([this](ModelContainer&) { ++refreshes; });
        clock.start();
    }
    ~DedupStore() { DuplicateMerge::setStatisticsRefresh({}); }

    ModelContext& context() { return container->mainContext(); }
    // `copies` notes under one id, saved.
    QUuid saveCopies(int copies)
    {
        const QUuid id = QUuid::createUuid();
        for (int i = 0; i < copies; ++i) {
            auto note = std::make_shared<Note>(QStringLiteral("copie %1").arg(i), QString(), false);
            // The shared id is what makes these notes duplicates; their titles differ (copie 0,
            // copie 1, copie 2).
            note->id = id;
            context().insert(note);
        }
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this method
        // must return the id.
        EXPECT_TRUE(context().save().has_value());
        return id;
    }
    // Returns the number of rows, not a value read from them, so pass a plain select: `select
    // count(*)` would give 1 whatever the table holds. It reads through a connection of its own,
    // so it sees what was saved and not what still waits in the context. A failed query gives -1,
    // which cannot pass for an empty result.
    qint64 count(const QString& sql) const
    {
        auto db = SqliteDatabase::open(path);
        auto rows = (*db)->query(sql);
        return rows ? qint64(rows->size()) : -1;
    }
    static qint64 logCount(const QString& text)
    {
        // Flushed first, so that lines still waiting to be written are in the text that is
        // counted.
        debuglog_testing::flush();
        return readDebugLog().count(text);
    }

    QString path;
    std::shared_ptr<ModelContainer> container;
    QObject observer;
    int applied = 0;
    // -1 until the first post; each later post overwrites it, so it holds the time of the last
    // one.
    qint64 appliedAfter = -1;
    int refreshes = 0;
    QElapsedTimer clock;
};

// The line expected for three copies of one note: one is kept, so 2 duplicates are folded in 1
// group.
const QString mergedLine = QStringLiteral("DEDUP CloudKit : 2 doublon(s) fusionné(s) dans 1 groupe(s)");
// Gives one row per repeated id, however many copies it has: three copies of one note count as 1.
const QString duplicateNotes = QStringLiteral("select id from Note group by id having count(*) > 1");

} // namespace

TEST(DuplicateMerge, ThreeNotesSharingOneIdAreFoldedOnceAndASecondPassDoesNothing)
{
    DedupStore store;
    store.saveCopies(3);
    // A note with an id of its own, which the pass must neither count nor remove: 4 rows go in and
    // 2 remain.
    store.saveCopies(1);
    EXPECT_EQ(store.count(duplicateNotes), 1);

    const auto result = await(DuplicateMerge::mergeDuplicates(store.context()));
    EXPECT_EQ(result, (DuplicateMerge::Result{2, 1}));
    EXPECT_EQ(DedupStore::logCount(mergedLine), 1);
    EXPECT_EQ(store.count(duplicateNotes), 0);
    EXPECT_EQ(store.count(QStringLiteral("select id from Note")), 2);
    EXPECT_EQ(store.applied, 1);
    EXPECT_EQ(store.refreshes, 1);
    EXPECT_FALSE(DuplicateMerge::isRunning());

    EXPECT_EQ(await(DuplicateMerge::mergeDuplicates(store.context())), (DuplicateMerge::Result{0, 0}));
    // The bare prefix matches a merge line with any numbers, so a total still at 1 shows that the
    // second pass logged nothing at all.
    EXPECT_EQ(DedupStore::logCount(QStringLiteral("DEDUP CloudKit")), 1);
    EXPECT_EQ(store.applied, 1);
    EXPECT_EQ(store.refreshes, 1);
    // A pass with nothing to merge must not leave the context dirty, or a later save would write
    // on its behalf.
    EXPECT_FALSE(store.context().hasChanges());
}

TEST(DuplicateMerge, APassLooksForCopiesOffTheMainThreadEvenWhenThereAreNone)
{
    DedupStore store;
    store.saveCopies(1);
    // Looking for ids stored twice reads every synced table: a worker does it, so the call
    // gives the thread back before the pass ends, with nothing to merge as well.
    auto pass = DuplicateMerge::mergeDuplicates(store.context());
    // Checked before the event loop gets a turn; a pass that did its search inside the call would
    // already be ready here.
    EXPECT_FALSE(pass.isReady());
    EXPECT_TRUE(DuplicateMerge::isRunning());
    EXPECT_EQ(await(std::move(pass)), (DuplicateMerge::Result{0, 0}));
    EXPECT_EQ(store.applied, 0);
}

TEST(DuplicateMerge, ManyGroupsAreSavedFiftyAtATimeAndAnnouncedOnce)
{
    DedupStore store;
    for (int i = 0; i < 120; ++i)
        store.saveCopies(2);
    // What each save of the pass leaves in the file: no save writes more than 50 groups, so
    // none holds the window long.
    std::vector<qint64> leftAfterEachSave;
    // Connected after the 120 pairs are stored, so the list holds the saves of the pass and not
    // those of the setup.
    QObject::connect(store.container.get(), &ModelContainer::didSave, &store.observer,
                     [&](const QStringList&) { leftAfterEachSave.push_back(store.count(duplicateNotes)); });

    EXPECT_EQ(await(DuplicateMerge::mergeDuplicates(store.context())), (DuplicateMerge::Result{120, 120}));
    // 120 groups less 50 leaves 70, less 50 leaves 20, and the last save takes the remaining 20.
    EXPECT_EQ(leftAfterEachSave, (std::vector<qint64>{70, 20, 0}));
    EXPECT_EQ(DedupStore::logCount(QStringLiteral("DEDUP CloudKit : 120 doublon(s) fusionné(s) dans 120 groupe(s)")),
              1);
    // Three saves but one post and one refresh: both belong to the pass, not to its batches.
    EXPECT_EQ(store.applied, 1);
    EXPECT_EQ(store.refreshes, 1);
    EXPECT_EQ(store.count(QStringLiteral("select id from Note")), 120);
}

TEST(DuplicateMerge, AnUnsavedCopyJoinsTheGroupOfItsStoredTwin)
{
    DedupStore store;
    const QUuid id = store.saveCopies(1);
    auto unsaved = std::make_shared<Note>(QStringLiteral("pas encore enregistrée"), QString(), false);
    unsaved->id = id;
    // Left unsaved on purpose. The file holds a single row for this id, so a search of the file
    // alone would find no duplicate; the pass has to look at the context's pending inserts too.
    store.context().insert(unsaved);
    EXPECT_EQ(await(DuplicateMerge::mergeDuplicates(store.context())), (DuplicateMerge::Result{1, 1}));
    EXPECT_EQ(store.count(QStringLiteral("select id from Note")), 1);
}

TEST(DuplicateMerge, AFailedSaveIsLoggedAndRolledBackThenTheNextPassMerges)
{
    DedupStore store;
    store.saveCopies(3);
    QProcess shell;
    shell.setProcessChannelMode(QProcess::MergedChannels);
    // The lock is taken by another process, the sqlite3 command-line tool, which must be
    // installed. While its exclusive transaction is open, the pass cannot write to the file.
    shell.start(QStringLiteral("sqlite3"), {store.path});
    ASSERT_TRUE(shell.waitForStarted());
    // The marker is selected after BEGIN EXCLUSIVE, so its output comes once the lock statement
    // has run.
    shell.write("BEGIN EXCLUSIVE;\nSELECT 'verrou';\n");
    ASSERT_TRUE(spinUntil([&] { return shell.readAll().contains("verrou") || !shell.atEnd(); }, 10s));

    // The copies were found, but nothing reached the file, so the result counts none of them and
    // no success line, post or refresh may follow.
    EXPECT_EQ(await(DuplicateMerge::mergeDuplicates(store.context())), (DuplicateMerge::Result{0, 0}));
    EXPECT_EQ(DedupStore::logCount(QStringLiteral("Fusion des doublons CloudKit non enregistrée")), 1);
    EXPECT_EQ(DedupStore::logCount(QStringLiteral("DEDUP CloudKit")), 0);
    EXPECT_EQ(store.applied, 0);
    EXPECT_EQ(store.refreshes, 0);
    // The rollback has to clear the context: deletions left pending would go out with the next
    // unrelated save.
    EXPECT_FALSE(store.context().hasChanges());

    // Ending the transaction frees the file; closing the channel then lets the tool exit.
    shell.write("ROLLBACK;\n.quit\n");
    shell.closeWriteChannel();
    ASSERT_TRUE(shell.waitForFinished(10000));
    // The same 2 duplicates in 1 group are found again, which shows that the failed pass lost none
    // of the copies.
    EXPECT_EQ(await(DuplicateMerge::mergeDuplicates(store.context())), (DuplicateMerge::Result{2, 1}));
    EXPECT_EQ(DedupStore::logCount(mergedLine), 1);
    EXPECT_EQ(store.count(duplicateNotes), 0);
}

TEST(DuplicateMerge, ACallDuringAPassReturnsNothingAndLeavesThePassAlone)
{
    DedupStore store;
    for (int i = 0; i < 120; ++i) {
        const QUuid id = QUuid::createUuid();
        for (int copy = 0; copy < 2; ++copy) {
            auto note = std::make_shared<Note>(QStringLiteral("n"), QString(), false);
            note->id = id;
            store.context().insert(note);
        }
    }
    ASSERT_TRUE(store.context().save().has_value());
    // The pass gives the thread back after its 50th group: it is under way when this returns.
    auto first = DuplicateMerge::mergeDuplicates(store.context());
    ASSERT_TRUE(DuplicateMerge::isRunning());
    // This call must answer at once and not wait for the first pass, which the next line finds
    // still running.
    EXPECT_EQ(await(DuplicateMerge::mergeDuplicates(store.context())), (DuplicateMerge::Result{0, 0}));
    EXPECT_TRUE(DuplicateMerge::isRunning());
    // All 120 groups are still credited to the first pass, so the second call took none of them.
    EXPECT_EQ(await(std::move(first)), (DuplicateMerge::Result{120, 120}));
    EXPECT_FALSE(DuplicateMerge::isRunning());
}

TEST(DuplicateMerge, ABurstOfImportsGivesOnePassAfterTheLastAndNoneWhileMigrating)
{
    DedupStore store;
    store.saveCopies(2);
    DuplicateMerge::setScheduleDelay(400ms);
    CloudMigrator::setMigrating(true);
    // A call during a migration is dropped, not postponed: nothing is pending after it, and ending
    // the migration starts nothing.
    DuplicateMerge::scheduleAfterImport(store.context());
    EXPECT_FALSE(DuplicateMerge::hasPendingSchedule());
    CloudMigrator::setMigrating(false);

    // Imports 200 ms apart, the delay scaled down from 8 s: a pass after the first or the
    // second would post by 600 ms, the one after the last posts at 800 ms.
    store.clock.restart();
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            spinFor(200ms);
        DuplicateMerge::scheduleAfterImport(store.context());
    }
    const qint64 lastCall = store.clock.elapsed();
    ASSERT_TRUE(spinUntil([&] { return store.applied > 0; }, 5s));
    // The last call falls at about 400 ms, so this asks for 700 ms or more. A timer left from the
    // second call would post at about 600 ms and fail here; the 100 ms of slack allow for timer
    // precision.
    EXPECT_GE(store.appliedAfter, lastCall + 300);
    EXPECT_LT(store.appliedAfter, lastCall + 2000);
    // Longer than the 400 ms delay, so a second pass still scheduled would have run and been
    // counted.
    spinFor(600ms);
    EXPECT_EQ(store.applied, 1);
    EXPECT_FALSE(DuplicateMerge::hasPendingSchedule());
    // The delay is static, so it is put back for the tests that run after this one.
    DuplicateMerge::setScheduleDelay(8s);
}

TEST(DuplicateMerge, APassWaitsForTheStoreMaintenanceTurn)
{
    DedupStore store;
    store.saveCopies(2);
    // Takes the lock as store maintenance would. It is held through a pointer so that the test can
    // release it midway with `reset`.
    auto maintenance = std::make_unique<StorePassLock::Hold>(await(store.container->passLock().acquire()));
    std::optional<DuplicateMerge::Result> result;
    // Captures nothing and takes its arguments by reference: the context and `out` must outlive
    // the coroutine, which is why it is awaited before the test ends.
    auto run = [](ModelContext& context, std::optional<DuplicateMerge::Result>& out) -> QCoro::Task<> {
        out = co_await DuplicateMerge::mergeDuplicates(context);
    };
    auto pass = run(store.context(), result);
    spinFor(100ms);
    EXPECT_FALSE(result.has_value());
    // The duplicates are still in the file: the pass waits before it merges, not just before it
    // reports.
    EXPECT_EQ(store.count(duplicateNotes), 1);
    maintenance.reset();
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, (DuplicateMerge::Result{1, 1}));
    await(std::move(pass));
}

TEST(DuplicateMerge, TombstonesKeepTheLaterDateAndUsageCopiesAreOnlyDeleted)
{
    DedupStore store;
    const QUuid tombstoneID = QUuid::createUuid();
    const QUuid deletedRecord = QUuid::createUuid();
    const QDateTime early = QDateTime::fromString(QStringLiteral("2025-03-01T10:00:00Z"), Qt::ISODate);
    const QUuid lowSalt = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001"));
    const QUuid highSalt = QUuid::fromString(QStringLiteral("F0000000-0000-4000-8000-000000000001"));
    // The keeper (smallest salt) holds the earlier date.
    for (const auto& [salt, date] : {std::pair{lowSalt, early}, std::pair{highSalt, early.addDays(2)}}) {
        auto tombstone = std::make_shared<DeletionTombstone>(deletedRecord, QStringLiteral("note"), date);
        tombstone->id = tombstoneID;
        tombstone->dedupSalt = salt;
        store.context().insert(tombstone);
    }
    const QUuid usageID = QUuid::createUuid();
    // Here the higher salt is inserted first, the reverse of the tombstones, so the order of
    // insertion cannot be what picks the keeper.
    for (const auto& [salt, tokens] : {std::pair{highSalt, qint64(9)}, std::pair{lowSalt, qint64(4)}}) {
        auto usage = std::make_shared<APIUsageRecord>();
        usage->id = usageID;
        usage->dedupSalt = salt;
        usage->inputTokens = tokens;
        store.context().insert(usage);
    }
    ASSERT_TRUE(store.context().save().has_value());

    // The result adds up the types: one duplicate in one group for the tombstones, and the same
    // for the usage records.
    EXPECT_EQ(await(DuplicateMerge::mergeDuplicates(store.context())), (DuplicateMerge::Result{2, 2}));
    auto tombstones = store.context().fetch<DeletionTombstone>().value();
    ASSERT_EQ(tombstones.size(), 1u);
    EXPECT_EQ(tombstones.front()->dedupSalt, lowSalt);
    // The date comes from the copy that was deleted: the keeper takes it over before its twin
    // goes.
    EXPECT_EQ(tombstones.front()->deletedAt, early.addDays(2));
    auto usage = store.context().fetch<APIUsageRecord>().value();
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(usage.front()->dedupSalt, lowSalt);
    // The keeper's own 4, neither the larger 9 nor the sum 13: copies of one usage record describe
    // the same use, and adding them would count it twice.
    EXPECT_EQ(usage.front()->inputTokens, 4);
}

TEST(DuplicateMerge, TwoComputersThatEachStartedAloneKeepOneNormalModeOnceTheyShare)
{
    chooseSyncFolder();
    MirroredDevice a(QStringLiteral("a")), b(QStringLiteral("b"));
    // Both modes are created before the first sync, so neither computer can know that the other
    // already has one.
    ModeChoice::ensureDefaultMode(a.context());
    ModeChoice::ensureDefaultMode(b.context());
    // Two rounds, because `a` syncs first: what `b` sends in the first round reaches `a` in the
    // second.
    for (int pass = 0; pass < 2; ++pass) {
        a.sync();
        b.sync();
    }

    for (MirroredDevice* device : {&a, &b}) {
        (void)await(DuplicateMerge::mergeDuplicates(device->context()));
        // This `count` returns the value the query selects, unlike the row count of DedupStore.
        EXPECT_EQ(device->count(QStringLiteral("SELECT count(*) FROM TranscriptionMode WHERE name = 'Normal'")), 1);
    }
}
