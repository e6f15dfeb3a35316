// The move as the application runs it: the adoption check after launch on the older store,
// and on a computer that has moved, the drain of the older store a few seconds after start.
#include "backup/CloudMigratorController.h"
#include "backup/CloudMigratorSafetyBackup.h"
#include "base/DebugLog.h"
#include "base/NotificationCenter.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "model/Note.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "sync/CloudMigrator.h"
#include "sync/CloudSyncStatus.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"
#include "ui/shell/TirnApp.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// A flag that was never written reads as false here, so a check that must tell unset from false
// has to ask SharedDefaults itself.
bool launchFlag(SharedDefaultsKey key)
{
    return SharedDefaults::boolean(key).value_or(false);
}

// Flushes the log before reading it back, so that a line logged just before is found. The whole
// log is searched, so the start of a message is enough to match it.
bool migrationLogHas(const QString& text)
{
    debuglog_testing::flush();
    return readDebugLog().contains(text);
}

// The container is a local, closed on return, so the program started afterwards opens the store
// itself. The save is checked with EXPECT because ASSERT needs a function that returns void.
QUuid noteInOlderStore(const QString& title)
{
    auto container = ModelStore::makeLegacyContainer().value();
    auto note = std::make_shared<Note>(title, QStringLiteral("texte"), false);
    container->mainContext().insert(note);
    EXPECT_TRUE(container->mainContext().save().has_value());
    return note->id;
}

} // namespace

TEST(CloudMigrationLaunch, ARunOnTheOlderStoreAdoptsTheMoveAndStaysOnItsStore)
{
    const QString folder = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("SyncFolder"));
    ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath(QStringLiteral("Documents"))));
    SettingsSuite::standard().setString(SyncFolder::rootKey, folder);
    // With this off no document sync pass runs, so the note can reach the synced store only by the
    // move.
    SharedDefaults::setBoolean(false, SharedDefaultsKey::iCloudSyncEnabled);
    QFile marker(QDir(folder).filePath(QStringLiteral("Documents/") + SyncFolderDocuments::markerFileName));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write(R"({"schema":1})");
    // QFile buffers its writes: closing puts the marker's text on disk before the program starts.
    marker.close();
    const QUuid ours = noteInOlderStore(QStringLiteral("À déménager"));
    // Cuts the move's waits to a hundredth, to fit within the 30 s allowed below.
    CloudMigrator::setMigrationWaitScale(0.01);
    int finished = 0;
    QObject::connect(&NotificationCenter::instance(), &NotificationCenter::posted, &NotificationCenter::instance(),
                     [&finished](const QString& name, const QVariantMap&) {
                         // The comparison adds 1 for this name and 0 for any other, so a second
                         // post would show as 2.
                         finished += name == NotificationCenter::cloudMigrationFinished;
                     });
    // Plays the mirror's part, reporting both events again every 10 ms, so the move gets them
    // whenever it starts to wait. In the last test nothing reports them, and the move is put off.
    QTimer mirror;
    QObject::connect(&mirror, &QTimer::timeout, &mirror, [] {
        CloudSyncStatus::shared().applyEvent(1, true, true, std::nullopt);
        CloudSyncStatus::shared().applyEvent(2, true, true, std::nullopt);
    });
    mirror.start(10);

    auto started = TirnApp::start();
    ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
    auto app = std::move(*started);
    ASSERT_TRUE(test::spinUntil(
        [] {
            return migrationLogHas(QStringLiteral(
                "APP adoption du magasin synchronisé terminée — synchro continue au prochain lancement"));
        },
        30s));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(launchFlag(SharedDefaultsKey::cloudKitMigrated));
    // The move is done, but this run keeps the store it opened. The flag counts at the next start,
    // as the next test shows by setting it beforehand.
    EXPECT_FALSE(TirnApp::openedSyncedStore());
    auto cloud = ModelStore::makeCloudContainer().value();
    const auto notes = cloud->mainContext().fetchOrNone<Note>();
    ASSERT_EQ(notes.size(), 1u);
    // The same id shows that the note itself was moved, not written anew under another identity.
    EXPECT_EQ(notes.front()->id, ours);
}

TEST(CloudMigrationLaunch, AMovedComputerDrainsTheOlderStoreAfterStart)
{
    const QUuid late = noteInOlderStore(QStringLiteral("Écrite après le déménagement"));
    {
        // The block closes this container before the program opens the older store for its drain.
        auto legacy = ModelStore::makeLegacyContainer().value();
        ASSERT_TRUE(test::await(CloudMigrator::makeSafetyBackup(legacy->mainContext())).has_value());
    }
    // This flag alone, set before the start, makes the program open the synced store, even with
    // sync off.
    SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitMigrated);
    SharedDefaults::setBoolean(false, SharedDefaultsKey::iCloudSyncEnabled);

    auto started = TirnApp::start();
    ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
    auto app = std::move(*started);
    ASSERT_TRUE(TirnApp::openedSyncedStore());
    ASSERT_TRUE(test::spinUntil([] { return launchFlag(SharedDefaultsKey::cloudKitLegacyDrained); }, 20s));
    // Waited for apart from the drained flag: the file's absence is checked below, and the flag
    // alone does not say that the file is gone.
    ASSERT_TRUE(
        test::spinUntil([] { return migrationLogHas(QStringLiteral("MIGRATION ancienne base supprimée")); }, 10s));
    const auto notes = app->mainContext().fetchOrNone<Note>();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front()->id, late);
    EXPECT_FALSE(QFile::exists(ModelStore::legacyStorePath()));
}

TEST(CloudMigrationLaunch, NoCheckRunsWhileAMoveRunsAndAFailedMoveIsPutOffWithItsReason)
{
    const QString folder = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("SyncFolder"));
    ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath(QStringLiteral("Documents"))));
    SettingsSuite::standard().setString(SyncFolder::rootKey, folder);
    SharedDefaults::setBoolean(false, SharedDefaultsKey::iCloudSyncEnabled);
    QFile marker(QDir(folder).filePath(QStringLiteral("Documents/") + SyncFolderDocuments::markerFileName));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write(R"({"schema":1})");
    marker.close();
    noteInOlderStore(QStringLiteral("Reste ici"));
    CloudMigrator::setMigrationWaitScale(0.01);
    // Set before the start, so that the check after launch already finds a move running.
    CloudMigrator::setMigrating(true);

    auto started = TirnApp::start();
    ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
    auto app = std::move(*started);
    // Nothing signals a check that did not run, so the test gives it time to happen before
    // looking.
    test::spinFor(1500ms);
    // Asks for no value at all: launchFlag would also accept a false that a check had written.
    EXPECT_FALSE(SharedDefaults::boolean(SharedDefaultsKey::cloudKitAdoptPending).has_value());

    // Once nothing runs, the next activation checks, adopts, and the move fails for now.
    CloudMigrator::setMigrating(false);
    // An activated window makes the application active, which sets off the next check.
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(test::spinUntil(
        [] { return migrationLogHas(QStringLiteral("APP adoption du magasin synchronisé remise à plus tard : ")); },
        20s));
    // Put off, not dropped: the adoption stays pending and the move stays marked as started, while
    // the computer does not count as moved.
    EXPECT_TRUE(launchFlag(SharedDefaultsKey::cloudKitAdoptPending));
    EXPECT_TRUE(launchFlag(SharedDefaultsKey::cloudKitMigrationStarted));
    EXPECT_FALSE(launchFlag(SharedDefaultsKey::cloudKitMigrated));
}

} // namespace tirn
