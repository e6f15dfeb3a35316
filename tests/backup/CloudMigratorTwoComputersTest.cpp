// The move between two processes, each with its own data folders, over one sync folder: the
// other computer moved first and mirrors its store; this one adopts through the real mirror.
#include "MigrationStores.h"
#include "backup/CloudMigratorAdoption.h"
#include "backup/CloudMigratorController.h"
#include "backup/CloudMigratorCopy.h"
#include "backup/CloudMigratorReads.h"
#include "backup/DataBackup.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "model/SqliteChangeJournal.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "sync/CloudMirror.h"
#include "sync/CloudSyncStatus.h"
#include "sync/ComputerProcess.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"

#include <QDir>
#include <QFile>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

CloudMirror::Timing movingMirrorTiming()
{
    return {50ms, 3600s, 50ms};
}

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
    const QByteArray role = qgetenv("TIRN_MIRROR_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "runs only as the child of the two-process tests";
    becomeComputer(qEnvironmentVariable("TIRN_MIRROR_ROOT"));
    SettingsSuite::standard().setString(SyncFolder::rootKey, qEnvironmentVariable("TIRN_MIRROR_SYNC"));
    auto container = ModelStore::makeCloudContainer().value();
    int exports = 0;
    int imports = 0;
    CloudMirror mirror(*container, SyncFolder::standard(), SyncFolderDocuments::deviceID(), movingMirrorTiming());
    QObject::connect(&mirror, &CloudMirror::eventChanged, &mirror, [&](const MirroringEvent& e) {
        exports += e.hasEnded() && e.succeeded && e.type == MirroringEvent::exportChanges;
        imports += e.hasEnded() && e.succeeded && e.type == MirroringEvent::import;
    });
    mirror.start();
    ASSERT_TRUE(spinUntil([&] { return imports > 0 && mirror.isIdle(); }, 30s));
    if (role == "moved") {
        auto note =
            std::make_shared<Note>(qEnvironmentVariable("TIRN_MIRROR_TITLE"), QStringLiteral("déjà déménagée"), false);
        container->mainContext().insert(note);
        ASSERT_TRUE(container->mainContext().save().has_value());
        ASSERT_TRUE(spinUntil([&] { return exports > 0 && mirror.isIdle(); }, 30s));
        ASSERT_TRUE(await(SyncFolderDocuments::writeCloudKitMarker()).has_value());
    }
    ASSERT_TRUE(spinUntil([&] { return mirror.isIdle(); }, 30s));
}

class MoveTwoComputersTest : public MigrationStores {
protected:
    // The move, with the real mirror on the new store and short waits.
    Expected<std::shared_ptr<ModelContainer>, Failure> moveThroughTheMirror()
    {
        CloudMigrator::setMigrationWaitScale(0.1);
        CloudMigrator::setMirrorFactory([](ModelContainer& container) {
            return std::make_unique<CloudMirror>(container, SyncFolder::standard(), SyncFolderDocuments::deviceID(),
                                                 movingMirrorTiming());
        });
        return await(CloudMigrator::migrate(*legacyContainer));
    }
    void TearDown() override
    {
        CloudMigrator::setMirrorFactory({});
        CloudMigrator::setMigrationWaitScale(1.0);
        MigrationStores::TearDown();
    }
};

TEST_F(MoveTwoComputersTest, AdoptingBringsTheOtherComputersDataAndSendsEveryRecordOfOursOnce)
{
    const QString syncRoot = QDir(TestEnvironment::root()).filePath(QStringLiteral("SyncFolder"));
    ASSERT_TRUE(QDir().mkpath(syncRoot));
    SettingsSuite::standard().setString(SyncFolder::rootKey, syncRoot);
    const auto ours = seedEveryKind();
    // This computer's document sync had run: its data file is there and its version set.
    ASSERT_TRUE(await(SyncFolderDocuments::writeFile(SyncFolderDocuments::dataFileName, QByteArray("{}"))).has_value());
    SettingsSuite::standard().setInteger(QStringLiteral("murmelbrook.sync.version"), 3);
    SettingsSuite::standard().setString(QStringLiteral("murmelbrook.sync.digest"), QStringLiteral("d1g"));

    const QString other = QDir(TestEnvironment::root()).filePath(QStringLiteral("otherComputer"));
    ASSERT_EQ(runChild(QStringLiteral("MoveTwoComputers.Child"), QStringLiteral("moved"), other, syncRoot,
                       QStringLiteral("Note de l'autre")),
              0);
    const QString documents = SyncFolder::standard().documentsDir();
    QFile markerFile(QDir(documents).filePath(SyncFolderDocuments::markerFileName));
    ASSERT_TRUE(markerFile.open(QIODevice::ReadOnly));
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
    EXPECT_EQ(lines.front(),
              QStringLiteral("MIGRATION CloudKit terminée (adoption: true, %1 éléments copiés)")
                  .arg(CloudMigrator::totalItemCount(DataBackup::makePayload(legacy(), Clock::now()))));
    EXPECT_FALSE(QFile::exists(QDir(documents).filePath(SyncFolderDocuments::dataFileName)));
    QFile markerAfter(QDir(documents).filePath(SyncFolderDocuments::markerFileName));
    ASSERT_TRUE(markerAfter.open(QIODevice::ReadOnly));
    EXPECT_EQ(markerAfter.readAll(), marker);
    // The other computer's note came in through the mirror.
    bool theirs = false;
    for (const auto& note : (*moved)->mainContext().fetchOrNone<Note>())
        theirs = theirs || note->title == QStringLiteral("Note de l'autre");
    EXPECT_TRUE(theirs);

    // The other computer takes in what we sent: every record of ours, none twice.
    ASSERT_EQ(runChild(QStringLiteral("MoveTwoComputers.Child"), QStringLiteral("import"), other, syncRoot), 0);
    auto theirStore = movedComputerStore(QDir(other).filePath(QStringLiteral("data/tirn/tirn-cloudkit.store")));
    for (const RecordType* type : ModelStore::syncedModels()) {
        if (!ours.contains(type->name()) || type == &DeletionTombstone::recordType())
            continue;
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

TEST_F(MoveTwoComputersTest, AComputerWithNothingNewAdoptsAndItsNextEditReachesTheOther)
{
    const QString syncRoot = QDir(TestEnvironment::root()).filePath(QStringLiteral("SyncFolder"));
    ASSERT_TRUE(QDir().mkpath(syncRoot));
    SettingsSuite::standard().setString(SyncFolder::rootKey, syncRoot);
    const QString other = QDir(TestEnvironment::root()).filePath(QStringLiteral("otherComputer"));
    ASSERT_EQ(runChild(QStringLiteral("MoveTwoComputers.Child"), QStringLiteral("moved"), other, syncRoot,
                       QStringLiteral("Note des deux")),
              0);
    const QString theirPath = QDir(other).filePath(QStringLiteral("data/tirn/tirn-cloudkit.store"));
    {
        // This computer holds exactly what the other one already sent: its copy changes nothing.
        auto theirs = movedComputerStore(theirPath);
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
        CloudMirror mirror(**moved, SyncFolder::standard(), SyncFolderDocuments::deviceID(), movingMirrorTiming());
        int exports = 0;
        QObject::connect(&mirror, &CloudMirror::eventChanged, &mirror, [&exports](const MirroringEvent& e) {
            exports += e.hasEnded() && e.succeeded && e.type == MirroringEvent::exportChanges;
        });
        mirror.start();
        ASSERT_TRUE(spinUntil([&] { return mirror.isIdle(); }, 30s));
        auto note = std::make_shared<Note>(QStringLiteral("Note d'après"), QStringLiteral("écrite ici"), false);
        (*moved)->mainContext().insert(note);
        ASSERT_TRUE((*moved)->mainContext().save().has_value());
        ASSERT_TRUE(spinUntil([&] { return exports > 0 && mirror.isIdle(); }, 30s));
    }
    ASSERT_EQ(runChild(QStringLiteral("MoveTwoComputers.Child"), QStringLiteral("import"), other, syncRoot), 0);
    auto theirStore = movedComputerStore(theirPath);
    bool arrived = false;
    for (const auto& note : theirStore->mainContext().fetchOrNone<Note>())
        arrived = arrived || note->title == QStringLiteral("Note d'après");
    EXPECT_TRUE(arrived);
}

} // namespace
