// The move between two processes, each with its own data folders, over one sync folder: the
// other computer moved first and mirrors its store; this one adopts through the real mirror,
// also when its copy cannot go out at first.
#include "MigrationStores.h"
#include "backup/CloudMigratorAdoption.h"
#include "backup/CloudMigratorController.h"
#include "backup/CloudMigratorCopy.h"
#include "backup/CloudMigratorPendingSend.h"
#include "backup/CloudMigratorReads.h"
#include "backup/DataBackup.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "model/store/SqliteChangeJournal.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "sync/CloudMirror.h"
#include "sync/CloudSyncStatus.h"
#include "sync/ComputerProcess.h"
#include "sync/MirrorBatch.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"

#include <QDir>
#include <QFile>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

// Moves one computer's store while a second computer, played by a child process, shares the sync
// folder with it. The parent chooses the folder, fills its legacy store, has runChild() run the
// other side, and then asks for the adoption decision and migrates through a real mirror. Data
// passes between the two as files in the sync folder, so each child run must be over before the
// parent relies on its result. At the end the child imports once more and the parent opens the
// child's store file to see what arrived. Short mirror timings keep the waits small.
CloudMirror::Timing movingMirrorTiming()
{
    return {50ms, 3600s, 50ms};
}

// Opens the other computer's store file from this process, with the synced kinds and a change
// journal of its own. It is called after the child has exited, so the two processes do not hold
// the file together.
std::shared_ptr<ModelContainer> movedComputerStore(const QString& path)
{
    StoreConfiguration cloud{QString::fromLatin1(ModelStore::cloudConfigurationName), path, ModelStore::syncedModels(),
                             std::make_shared<SqliteChangeJournal>()};
    return ModelContainer::open({std::move(cloud)}).value();
}

// The other computer: "moved" saves a note, sends it and writes the marker; "import" takes
// in what the sync folder holds.
TEST(MoveTwoComputers, Child)
{
    // An ordinary run of the test program sets no role, so this test skips itself there.
    const QByteArray role = qgetenv("TIRN_MIRROR_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "runs only as the child of the two-process tests";
    // Has to come first: the settings, the store and the device ID used below must be the other
    // computer's, not the parent's.
    becomeComputer(qEnvironmentVariable("TIRN_MIRROR_ROOT"));
    SettingsSuite::standard().setString(SyncFolder::rootKey, qEnvironmentVariable("TIRN_MIRROR_SYNC"));
    auto container = ModelStore::makeCloudContainer().value();
    int exports = 0;
    int imports = 0;
    CloudMirror mirror(*container, SyncFolder::standard(), SyncFolderDocuments::deviceID(), movingMirrorTiming());
    // Connected before start(), so that the first import is not missed. Each condition adds 0 or
    // 1, and an event that is still running or has failed adds nothing.
    QObject::connect(&mirror, &CloudMirror::eventChanged, &mirror, [&](const MirroringEvent& e) {
        exports += e.hasEnded() && e.succeeded && e.type == MirroringEvent::exportChanges;
        imports += e.hasEnded() && e.succeeded && e.type == MirroringEvent::import;
    });
    mirror.start();
    // Idle alone could already hold before the first import, so the count is checked as well.
    // After this, the store has taken in what the folder held.
    ASSERT_TRUE(spinUntil([&] { return imports > 0 && mirror.isIdle(); }, 30s));
    if (role == "moved") {
        auto note =
            std::make_shared<Note>(qEnvironmentVariable("TIRN_MIRROR_TITLE"), QStringLiteral("déjà déménagée"), false);
        container->mainContext().insert(note);
        ASSERT_TRUE(container->mainContext().save().has_value());
        // Right after the save the mirror may still look idle; waiting for a finished export makes
        // sure the note has really gone out.
        ASSERT_TRUE(spinUntil([&] { return exports > 0 && mirror.isIdle(); }, 30s));
        // Written last, because a computer that sees the marker adopts and expects the data to be
        // in the folder.
        ASSERT_TRUE(await(SyncFolderDocuments::writeCloudKitMarker()).has_value());
    }
    ASSERT_TRUE(spinUntil([&] { return mirror.isIdle(); }, 30s));
}

class MoveTwoComputersTest : public MigrationStores {
protected:
    // The move, with the real mirror on the new store and short waits.
    Expected<std::shared_ptr<ModelContainer>, Failure> moveThroughTheMirror()
    {
        // A tenth of the normal waits: the real mirror needs time to write and read files.
        CloudMigrator::setMigrationWaitScale(0.1);
        CloudMigrator::setMirrorFactory([](ModelContainer& container) {
            return std::make_unique<CloudMirror>(container, SyncFolder::standard(), SyncFolderDocuments::deviceID(),
                                                 movingMirrorTiming());
        });
        return await(CloudMigrator::migrate(*legacyContainer));
    }
    // The sync folder the two computers share, chosen on this one.
    static QString chooseSyncRoot()
    {
        const QString root = QDir(TestEnvironment::root()).filePath(QStringLiteral("SyncFolder"));
        // ASSERT macros return without a value and so cannot be used in a function that returns a
        // string. The helpers use EXPECT, and the tests ask HasFailure() after the child has run.
        EXPECT_TRUE(QDir().mkpath(root));
        SettingsSuite::standard().setString(SyncFolder::rootKey, root);
        return root;
    }
    // The other computer's folders; it moves first: it saves a note titled `title`, sends it
    // and writes the marker.
    static QString otherComputerMovesFirst(const QString& syncRoot, const QString& title)
    {
        const QString other = QDir(TestEnvironment::root()).filePath(QStringLiteral("otherComputer"));
        EXPECT_EQ(runChild(QStringLiteral("MoveTwoComputers.Child"), QStringLiteral("moved"), other, syncRoot, title),
                  0);
        return other;
    }
    // This computer's document sync had run: its data file is there and its version set.
    static void documentSyncHadRun()
    {
        ASSERT_TRUE(
            await(SyncFolderDocuments::writeFile(SyncFolderDocuments::dataFileName, QByteArray("{}"))).has_value());
        // The version and the digest are what a finished move has to clear from the settings,
        // together with the data file.
        SettingsSuite::standard().setInteger(QStringLiteral("murmelbrook.sync.version"), 3);
        SettingsSuite::standard().setString(QStringLiteral("murmelbrook.sync.digest"), QStringLiteral("d1g"));
    }
    // The other computer takes in what we sent: every record of ours, none twice.
    static void expectTheOtherHoldsOursOnce(const QMap<QString, QSet<QUuid>>& ours, const QString& other,
                                            const QString& syncRoot)
    {
        ASSERT_EQ(runChild(QStringLiteral("MoveTwoComputers.Child"), QStringLiteral("import"), other, syncRoot), 0);
        auto theirStore = movedComputerStore(QDir(other).filePath(QStringLiteral("data/tirn/tirn-cloudkit.store")));
        for (const RecordType* type : ModelStore::syncedModels()) {
            // Kinds that were not seeded have nothing to compare. Tombstones are left out because
            // this check reads the id column and theirs is recordID.
            if (!ours.contains(type->name()) || type == &DeletionTombstone::recordType())
                continue;
            // Counts rows per id instead of collecting a set, so that a record that came twice
            // shows as 2. An id that is missing reads as 0, and rows that are not ours do not
            // disturb the check.
            QMap<QUuid, int> seen;
            ASSERT_TRUE(CloudMigrator::forEachStoredRow(theirStore->mainContext(), *type, {QStringLiteral("id")},
                                                        [&seen](std::vector<SqlValue>&& row) {
                                                            if (const auto id = CloudMigrator::uuidValue(row.front()))
                                                                ++seen[*id];
                                                        }));
            for (const QUuid& id : ours[type->name()])
                EXPECT_EQ(seen.value(id), 1) << type->name().toStdString() << " " << id.toString().toStdString();
        }
    }

    // A test that stops early can leave a copy still going out, so that is dropped before the
    // factory and the scale are reset.
    void TearDown() override
    {
        CloudMigratorPendingSend::drop();
        CloudMigrator::setMirrorFactory({});
        CloudMigrator::setMigrationWaitScale(1.0);
        MigrationStores::TearDown();
    }
};

TEST_F(MoveTwoComputersTest, AdoptingBringsTheOtherComputersDataAndSendsEveryRecordOfOursOnce)
{
    const QString syncRoot = chooseSyncRoot();
    const auto ours = seedEveryKind();
    // A failed ASSERT inside a void helper ends that helper alone; this wrapper stops the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(documentSyncHadRun());

    const QString other = otherComputerMovesFirst(syncRoot, QStringLiteral("Note de l'autre"));
    ASSERT_FALSE(HasFailure());
    const QString documents = SyncFolder::standard().documentsDir();
    QFile markerFile(QDir(documents).filePath(SyncFolderDocuments::markerFileName));
    ASSERT_TRUE(markerFile.open(QIODevice::ReadOnly));
    // Kept from before the move, since adopting must leave the other computer's marker byte for
    // byte as it was.
    const QByteArray marker = markerFile.readAll();
    markerFile.close();

    ASSERT_EQ(await(CloudMigrator::adoptionDecision()), CloudMigrator::AdoptionDecision::adopt);
    const auto moved = moveThroughTheMirror();
    ASSERT_TRUE(moved.has_value()) << moved.error().localizedDescription().toStdString();

    const SettingsSuite group = *SettingsSuite::group();
    EXPECT_EQ(group.boolean(QStringLiteral("murmelbrook.cloudkit.migrated")), true);
    EXPECT_EQ(group.boolean(QStringLiteral("murmelbrook.cloudkit.migrationStarted")), false);
    EXPECT_EQ(group.boolean(QStringLiteral("murmelbrook.cloudkit.adoptPending")), false);
    EXPECT_FALSE(SettingsSuite::standard().contains(QStringLiteral("murmelbrook.sync.version")));
    EXPECT_FALSE(SettingsSuite::standard().contains(QStringLiteral("murmelbrook.sync.digest")));
    const QStringList lines = migrationLines(QStringLiteral("MIGRATION CloudKit"));
    ASSERT_EQ(lines.size(), 1);
    // The expected number comes from a fresh payload of the legacy store, so the line counts the
    // records copied from here and not the note that came from the other computer.
    EXPECT_EQ(lines.front(),
              QStringLiteral("MIGRATION CloudKit terminée (adoption: true, %1 éléments copiés)")
                  .arg(CloudMigrator::totalItemCount(DataBackup::makePayload(legacy(), Clock::now()))));
    EXPECT_FALSE(QFile::exists(QDir(documents).filePath(SyncFolderDocuments::dataFileName)));
    QFile markerAfter(QDir(documents).filePath(SyncFolderDocuments::markerFileName));
    ASSERT_TRUE(markerAfter.open(QIODevice::ReadOnly));
    EXPECT_EQ(markerAfter.readAll(), marker);
    // The other computer's note came in through the mirror.
    bool theirs = false;
    // Looked up by title, because the note was created in the child process and its id is not
    // known here.
    for (const auto& note : (*moved)->mainContext().fetchOrNone<Note>())
        theirs = theirs || note->title == QStringLiteral("Note de l'autre");
    EXPECT_TRUE(theirs);

    expectTheOtherHoldsOursOnce(ours, other, syncRoot);
}

// Covers a send that is late: the move reports a timeout, a second call is refused, and the first
// still completes without another call to migrate().
TEST_F(MoveTwoComputersTest, ACopyThatCannotGoOutInTimeKeepsGoingOutAndTheMoveEndsOnceItHas)
{
    const QString syncRoot = chooseSyncRoot();
    const auto ours = seedEveryKind();
    ASSERT_NO_FATAL_FAILURE(documentSyncHadRun());
    const QString other = otherComputerMovesFirst(syncRoot, QStringLiteral("Note de l'autre"));
    ASSERT_FALSE(HasFailure());
    // This computer's first batch cannot be written: a folder holds its name.
    const QString ownFolder =
        QDir(SyncFolder::standard().mirrorDir()).filePath(SyncFolderDocuments::deviceID().toUpper());
    const QString blocked = QDir(ownFolder).filePath(MirrorBatch::fileName(1));
    // The folder inside makes the blocking one non-empty, so a plain rmdir cannot clear the name
    // either.
    ASSERT_TRUE(QDir().mkpath(QDir(blocked).filePath(QStringLiteral("occupé"))));

    ASSERT_EQ(await(CloudMigrator::adoptionDecision()), CloudMigrator::AdoptionDecision::adopt);
    CloudMigrator::setMigrationWaitScale(0.1);
    // The mirror tries again often, as its poll does in a run.
    CloudMigrator::setMirrorFactory([](ModelContainer& container) {
        // The middle value is 300 ms here instead of the hour in movingMirrorTiming(). With the
        // hour, the batch would not be tried again within the 30 s the test waits below.
        return std::make_unique<CloudMirror>(container, SyncFolder::standard(), SyncFolderDocuments::deviceID(),
                                             CloudMirror::Timing{50ms, 300ms, 50ms});
    });
    const auto moved = await(CloudMigrator::migrate(*legacyContainer));
    ASSERT_FALSE(moved.has_value());
    // The import and the copy went through; it is the blocked batch that lets the wait for the
    // export run out.
    EXPECT_EQ(CloudMigrator::migrationErrorOf(moved.error()), CloudMigrator::MigrationError::cloudExportTimeout);
    EXPECT_FALSE(SharedDefaults::boolean(SharedDefaultsKey::cloudKitMigrated).value_or(false));
    // The copy keeps going out; no second move starts on the same store meanwhile.
    EXPECT_TRUE(CloudMigratorPendingSend::isPending());
    // The first call has returned, yet its copy is still pending, and that alone is enough to
    // refuse a new move with a cancellation.
    const auto again = await(CloudMigrator::migrate(*legacyContainer));
    ASSERT_FALSE(again.has_value());
    EXPECT_TRUE(again.error().isCancellation());

    // The folder takes the batch again: the copy goes out and the move ends within the run.
    ASSERT_TRUE(QDir(blocked).removeRecursively());
    EXPECT_TRUE(
        spinUntil([] { return SharedDefaults::boolean(SharedDefaultsKey::cloudKitMigrated).value_or(false); }, 30s));
    // A wait of its own, because the migrated flag may be set a little before the pending send is
    // put away.
    EXPECT_TRUE(spinUntil([] { return !CloudMigratorPendingSend::isPending(); }, 10s));
    EXPECT_FALSE(CloudMigrator::isMigrating());
    EXPECT_EQ(SharedDefaults::boolean(SharedDefaultsKey::cloudKitAdoptPending), false);
    const QStringList lines = migrationLines(QStringLiteral("MIGRATION CloudKit terminée"));
    // One line for two calls to migrate(): neither the timeout nor the refusal may log the move as
    // finished.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("MIGRATION CloudKit terminée (adoption: true, ")));
    EXPECT_FALSE(
        QFile::exists(QDir(SyncFolder::standard().documentsDir()).filePath(SyncFolderDocuments::dataFileName)));

    // The other computer has every record of ours, none twice.
    expectTheOtherHoldsOursOnce(ours, other, syncRoot);
}

// The move must end well even though its copy has nothing new to send. The edit afterwards shows
// that the moved store still reports later changes to a mirror.
TEST_F(MoveTwoComputersTest, AComputerWithNothingNewAdoptsAndItsNextEditReachesTheOther)
{
    const QString syncRoot = chooseSyncRoot();
    const QString other = otherComputerMovesFirst(syncRoot, QStringLiteral("Note des deux"));
    ASSERT_FALSE(HasFailure());
    const QString theirPath = QDir(other).filePath(QStringLiteral("data/tirn/tirn-cloudkit.store"));
    {
        // This computer holds exactly what the other one already sent: its copy changes nothing.
        auto theirs = movedComputerStore(theirPath);
        // Both stores now hold the same records. `theirs` is closed at the end of this scope,
        // before the move begins and before the child opens the file again.
        ASSERT_TRUE(DataBackup::apply(DataBackup::makePayload(theirs->mainContext(), Clock::now()), legacy()));
    }

    ASSERT_EQ(await(CloudMigrator::adoptionDecision()), CloudMigrator::AdoptionDecision::adopt);
    const auto moved = moveThroughTheMirror();
    ASSERT_TRUE(moved.has_value()) << moved.error().localizedDescription().toStdString();
    EXPECT_EQ(SettingsSuite::group()->boolean(QStringLiteral("murmelbrook.cloudkit.migrated")), true);
    const QStringList lines = migrationLines(QStringLiteral("MIGRATION CloudKit"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("MIGRATION CloudKit terminée (adoption: true, ")));

    // On the moved store, this computer's next note travels to the other one.
    {
        // The scope ends this mirror before the child starts, so nothing here is still writing
        // while the other computer imports.
        CloudMirror mirror(**moved, SyncFolder::standard(), SyncFolderDocuments::deviceID(), movingMirrorTiming());
        int exports = 0;
        QObject::connect(&mirror, &CloudMirror::eventChanged, &mirror, [&exports](const MirroringEvent& e) {
            exports += e.hasEnded() && e.succeeded && e.type == MirroringEvent::exportChanges;
        });
        mirror.start();
        // Lets the mirror finish with what the folder already holds, so that the note below is a
        // change to a settled store.
        ASSERT_TRUE(spinUntil([&] { return mirror.isIdle(); }, 30s));
        auto note = std::make_shared<Note>(QStringLiteral("Note d'après"), QStringLiteral("écrite ici"), false);
        (*moved)->mainContext().insert(note);
        ASSERT_TRUE((*moved)->mainContext().save().has_value());
        // The mirror can still be idle just after the save, so idle without a finished export
        // would not show that the note was sent.
        ASSERT_TRUE(spinUntil([&] { return exports > 0 && mirror.isIdle(); }, 30s));
    }
    ASSERT_EQ(runChild(QStringLiteral("MoveTwoComputers.Child"), QStringLiteral("import"), other, syncRoot), 0);
    // Opened afresh, because the child has written to the file since it was last read here.
    auto theirStore = movedComputerStore(theirPath);
    bool arrived = false;
    for (const auto& note : theirStore->mainContext().fetchOrNone<Note>())
        arrived = arrived || note->title == QStringLiteral("Note d'après");
    EXPECT_TRUE(arrived);
}

} // namespace
