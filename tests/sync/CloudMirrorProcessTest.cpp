// The mirror between two processes, each with its own data folders, over one sync folder.
#include "ComputerProcess.h"
#include "SyncFixture.h"
#include "base/DebugLog.h"
#include "base/NotificationCenter.h"
#include "sync/CloudSyncStatus.h"
#include "sync/SyncFolderDocuments.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>

#include <csignal>
#include <cstdlib>

using namespace tirn;
using namespace tirn::test;

namespace {

// Plays computer A in a child process and computer B in the test's own process, then checks what
// passes between them through one sync folder. The parent picks the folder and runs the Child test
// with a role, a data root and a title, which Child reads from its environment. Each side builds a
// RunningMirror, which opens the store, counts successful events by type and starts the mirror.
// Control then passes through settle(), which turns the event loop until the mirror is idle, so a
// check made before it could see a half-finished import.
struct RunningMirror {
    RunningMirror()
        : container(*ModelStore::makeCloudContainer()),
          mirror(std::make_unique<CloudMirror>(*container, SyncFolder::standard(), SyncFolderDocuments::deviceID(),
                                               fastTiming()))
    {
        // Connected before the mirror starts, so the events of the launch are counted too. Starts
        // and failed ends are not counted.
        QObject::connect(mirror.get(), &CloudMirror::eventChanged, mirror.get(), [this](const MirroringEvent& e) {
            if (e.hasEnded() && e.succeeded)
                ++succeeded[e.type];
        });
        CloudSyncStatus::shared().start();
        mirror->start();
    }
    bool settle()
    {
        // False when the mirror is still busy after 30 seconds, so callers assert on it.
        return spinUntil([this] { return mirror->isIdle(); }, std::chrono::seconds(30));
    }

    // Declared before the mirror, which works on it, so that it is destroyed after the mirror.
    std::shared_ptr<ModelContainer> container;
    std::unique_ptr<CloudMirror> mirror;
    std::map<int, int> succeeded;
};

// The other computer's half: what it does is named by TIRN_MIRROR_CHILD.
TEST(MirrorProcess, Child)
{
    const QByteArray role = qgetenv("TIRN_MIRROR_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "runs only as the child of the two-process tests";
    // Comes before the settings and the store are touched, so that both belong to this computer's
    // own root.
    becomeComputer(qEnvironmentVariable("TIRN_MIRROR_ROOT"));
    SettingsSuite::standard().setString(SyncFolder::rootKey, qEnvironmentVariable("TIRN_MIRROR_SYNC"));
    RunningMirror running;
    ASSERT_TRUE(running.settle());
    if (role == "save" || role == "save-and-die") {
        saveNote(running.container->mainContext(), qEnvironmentVariable("TIRN_MIRROR_TITLE"));
        // SIGKILL lets no destructor or handler run: the note is in the store, but the mirror gets
        // no turn of the event loop to export it.
        if (role == "save-and-die")
            ::raise(SIGKILL);
        ASSERT_TRUE(spinUntil([&] { return running.succeeded[MirroringEvent::exportChanges] > 0; }));
    }
    // The "launch" role saves nothing and comes straight here, so whatever it sends was left by an
    // earlier process.
    ASSERT_TRUE(running.settle());
}

// Every batch file of the sync folder that holds `text`.
QStringList batchesHolding(const QString& syncRoot, const QString& text)
{
    QStringList found;
    QDirIterator it(syncRoot, {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8()))
            found << f.fileName();
    }
    return found;
}

TEST(MirrorProcess, NoteSavedOnAReachesB)
{
    const QString syncRoot = chooseSyncFolder();
    const QString rootA = QDir(TestEnvironment::root()).filePath(QStringLiteral("computerA"));
    ASSERT_EQ(runChild(QStringLiteral("MirrorProcess.Child"), QStringLiteral("save"), rootA, syncRoot,
                       QStringLiteral("note de A")),
              0);

    // Connected before the mirror exists, so the import of the launch is counted: that one and the
    // one requested below make 2.
    int posted = 0;
    QObject context;
    QObject::connect(&NotificationCenter::instance(), &NotificationCenter::posted, &context,
                     [&posted](const QString& name, const QVariantMap&) {
                         posted += name == NotificationCenter::cloudKitImportSucceeded ? 1 : 0;
                     });
    RunningMirror b;
    ASSERT_TRUE(b.settle());
    // Reads the store file through a connection of its own, so the count shows what was written
    // and not what a context holds.
    auto raw = SqliteDatabase::open(AppPaths::appSupportDir() + QStringLiteral("/tirn-cloudkit.store"));
    ASSERT_TRUE(raw.has_value());
    auto rows =
        (*raw)->query(QStringLiteral("SELECT count(*) FROM Note WHERE title = ?"), {QStringLiteral("note de A")});
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(std::get<qint64>(rows->front().front()), 1);

    b.mirror->requestImport();
    ASSERT_TRUE(b.settle());
    // Leaves time for a late extra event, which would break the exact counts below.
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(b.succeeded[MirroringEvent::import], 2);
    EXPECT_EQ(posted, 2);
    debuglog_testing::flush();
    EXPECT_EQ(readDebugLog().count(QStringLiteral("CLOUDKIT import réussi (premier de ce lancement)")), 1);
    // A's log is its own.
    QFile logA(rootA + QStringLiteral("/data/tirn/group/murmelbrook-debug.log"));
    ASSERT_TRUE(logA.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(logA.readAll()).contains(QStringLiteral("CLOUDKIT export réussi (premier de ce lancement)")));
}

TEST(MirrorProcess, SaveKilledBeforeItsExportGoesOutAtTheNextLaunch)
{
    const QString syncRoot = chooseSyncFolder();
    const QString rootA = QDir(TestEnvironment::root()).filePath(QStringLiteral("computerA"));
    EXPECT_EQ(runChild(QStringLiteral("MirrorProcess.Child"), QStringLiteral("save-and-die"), rootA, syncRoot,
                       QStringLiteral("sauvée puis tuée")),
              -1);
    // No batch holds the title, so the save exists only in A's store at this point.
    EXPECT_TRUE(batchesHolding(syncRoot, QStringLiteral("sauvée puis tuée")).isEmpty());
    // The same root opens the same store again, and the pending change goes out in exactly one
    // batch.
    ASSERT_EQ(runChild(QStringLiteral("MirrorProcess.Child"), QStringLiteral("launch"), rootA, syncRoot), 0);
    EXPECT_EQ(batchesHolding(syncRoot, QStringLiteral("sauvée puis tuée")).size(), 1);
}

} // namespace
