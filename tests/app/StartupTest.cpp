#include "AppProcess.h"
#include "NoteTyping.h"
#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/PrivateDisplay.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <csignal>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;

namespace {

QString storePath(const char* fileName)
{
    return QDir(AppPaths::appSupportDir()).filePath(QString::fromLatin1(fileName));
}

bool storeExists(const char* fileName)
{
    return QFile::exists(storePath(fileName));
}

void setMigrated(std::optional<bool> value)
{
    SharedDefaults::setBoolean(value, SharedDefaultsKey::cloudKitMigrated);
}

const QString startupDoneLine = QStringLiteral("APP démarrage — terminé");

struct StoreCase {
    const char* name;
    std::optional<bool> migrated;
    const char* opened;
    const char* untouched;
};

class StoreChoice : public ::testing::TestWithParam<StoreCase> {};

} // namespace

TEST_P(StoreChoice, FirstStartCreatesOnlyTheStoreTheFlagSelects)
{
    const StoreCase& c = GetParam();
    setMigrated(c.migrated);
    AppProcess app;
    app.start();
    ASSERT_TRUE(app.waitForLogLine(startupDoneLine)) << qPrintable(app.standardError());
    EXPECT_TRUE(storeExists(c.opened));
    EXPECT_FALSE(storeExists(c.untouched));
}

TEST_P(StoreChoice, AStoreThatCannotBeOpenedEndsTheRunWithoutTouchingTheOther)
{
    const StoreCase& c = GetParam();
    setMigrated(c.migrated);
    QDir().mkpath(AppPaths::appSupportDir());
    {
        QFile broken(storePath(c.opened));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray("this is not a database, only text that fills the header page.").repeated(80));
    }
    const QByteArray before = [&] {
        QFile f(storePath(c.opened));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    AppProcess app;
    app.start();
    ASSERT_TRUE(app.waitForExit());
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(app.exitCode(), 0);
    EXPECT_TRUE(app.standardError().contains(QStringLiteral("Tirn ne peut pas ouvrir ses données : ")))
        << qPrintable(app.standardError());
    EXPECT_FALSE(app.standardError().contains(QStringLiteral("ModelContainer"))) << qPrintable(app.standardError());
    EXPECT_FALSE(storeExists(c.untouched));
    QFile after(storePath(c.opened));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    EXPECT_TRUE(debugLogLinesContaining(startupDoneLine).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Flag, StoreChoice,
    ::testing::Values(StoreCase{"absent", std::nullopt, ModelStore::legacyStoreFileName,
                                ModelStore::cloudStoreFileName},
                      StoreCase{"false", false, ModelStore::legacyStoreFileName, ModelStore::cloudStoreFileName},
                      StoreCase{"true", true, ModelStore::cloudStoreFileName, ModelStore::legacyStoreFileName}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, TheNextStartAfterTheMoveOpensTheICloudStore)
{
    {
        AppProcess first;
        first.start();
        ASSERT_TRUE(first.waitForLogLine(startupDoneLine));
        first.stop();
    }
    EXPECT_TRUE(storeExists(ModelStore::legacyStoreFileName));
    EXPECT_FALSE(storeExists(ModelStore::cloudStoreFileName));

    setMigrated(true);
    AppProcess second;
    second.start();
    ASSERT_TRUE(second.waitForLogLine(QStringLiteral("APP démarrage — magasin iCloud ouvert")));
    EXPECT_TRUE(storeExists(ModelStore::cloudStoreFileName));
}

TEST(Startup, StepsRunInTheirFixedOrder)
{
    for (const std::optional<bool> migrated : {std::optional<bool>(), std::optional<bool>(true)}) {
        setMigrated(migrated);
        QFile::remove(debugLogFilePath());
        AppProcess app;
        app.start();
        ASSERT_TRUE(app.waitForLogLine(startupDoneLine));
        app.stop();

        QStringList expected = {
            QStringLiteral("contrôleur de mise à jour"),
            migrated ? QStringLiteral("magasin iCloud ouvert") : QStringLiteral("magasin local ouvert"),
            QStringLiteral("contrôleur de dictée"),
            QStringLiteral("purges de rétention"),
            QStringLiteral("contexte d'usage"),
            QStringLiteral("miroir des réglages"),
        };
        if (migrated)
            expected << QStringLiteral("suivi de la synchro iCloud");
        expected << QStringLiteral("téléchargement des modèles manquants lancé");
        expected << QStringLiteral("préchauffage du mode actif") << QStringLiteral("observateurs")
                 << QStringLiteral("statistiques du widget") << QStringLiteral("envoi du journal")
                 << QStringLiteral("langue de l'interface") << QStringLiteral("file hors ligne")
                 << QStringLiteral("catégorisation") << QStringLiteral("déclencheurs de modes")
                 << QStringLiteral("terminé");

        QStringList seen;
        for (const QString& line : debugLogLinesContaining(QStringLiteral("APP démarrage — ")))
            seen << line.section(QStringLiteral("APP démarrage — "), 1);
        EXPECT_EQ(seen, expected);
        // Steps with nothing to run in this build are not reported as done.
        for (const char* never : {"sauvegarde des clés", "synchro reliées", "première synchro"})
            EXPECT_TRUE(debugLogLinesContaining(QString::fromUtf8(never)).isEmpty()) << never;
        // The older store is not mirrored.
        if (!migrated) {
            EXPECT_TRUE(debugLogLinesContaining(QStringLiteral("suivi de la synchro iCloud")).isEmpty());
        }
    }
}

TEST(Startup, TheICloudStoreRunFollowsItsMirrorThroughTheSyncFolder)
{
    setMigrated(true);
    {
        // No folder chosen: the status never claims a sync that is not happening.
        AppProcess app;
        app.start();
        ASSERT_TRUE(
            app.waitForLogLine(QStringLiteral("CLOUDKIT événement en échec (setup) : CKError 9 (notAuthenticated)")));
        app.stop();
    }
    const QString folder = QDir(AppPaths::dataHome()).filePath(QStringLiteral("../SyncFolder"));
    QDir().mkpath(folder);
    SettingsSuite::standard().setString(SyncFolder::rootKey, QDir::cleanPath(folder));
    AppProcess app;
    app.start();
    ASSERT_TRUE(app.waitForLogLine(QStringLiteral("CLOUDKIT import réussi (premier de ce lancement)")));
    EXPECT_TRUE(QDir(SyncFolder::standard().mirrorDir()).exists(SyncFolderDocuments::deviceID()));
}

TEST(Startup, ASecondLaunchBringsTheRunningOneForward)
{
    AppProcess first;
    first.start();
    ASSERT_TRUE(first.waitForLogLine(startupDoneLine));

    AppProcess second;
    second.start();
    ASSERT_TRUE(second.waitForExit());
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(first.waitForLogLine(QStringLiteral("APP fenêtre principale demandée par un nouveau lancement")));
    // The second launch wired nothing.
    EXPECT_EQ(debugLogLinesContaining(startupDoneLine).size(), 1);
}

TEST(Startup, RecordingsLeftInTheOldSharedFolderMoveIntoThePrivateArchive)
{
    const QString legacy = QDir(AppPaths::dataHome()).filePath(QStringLiteral("DictationAudio"));
    QDir().mkpath(legacy);
    {
        QFile old(QDir(legacy).filePath(QStringLiteral("A.m4a")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("voice");
    }
    AppProcess app;
    app.start();
    ASSERT_TRUE(app.waitForLogLine(startupDoneLine));
    const QString moved = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("DictationAudio/A.m4a"));
    // The old folder goes last, once everything in it has moved.
    ASSERT_TRUE(test::spinUntil([&] { return !QFileInfo::exists(legacy); }, std::chrono::seconds(10)));
    app.stop();
    QFile file(moved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("voice"));
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

// On a desktop the failure is said in a window; a logout's signal meanwhile ends the launch at
// once, as it ends a run, rather than leave the window waiting for the user.
TEST(StartupFailure, TheWindowThatSaysTheStoreCannotBeOpenedGoesWithASignal)
{
    using namespace std::chrono_literals;
    QDir().mkpath(AppPaths::appSupportDir());
    {
        QFile broken(storePath("default.store"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray("this is not a database, only text that fills the header page.").repeated(80));
    }
    PrivateDisplay display;
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    AppProcess app;
    ASSERT_TRUE(startShowingAWindow(app, display)) << "a window says why: " << qPrintable(app.standardError());
    EXPECT_FALSE(app.waitForExit(500ms)) << "it waits for the user to read it";
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(app.sendSignal(SIGTERM));
    ASSERT_TRUE(app.waitForExit(10s));
    EXPECT_LT(clock.elapsed(), 2000) << "the signal ended it at once";
    EXPECT_NE(app.exitCode(), 0);
    EXPECT_TRUE(app.standardError().contains(QStringLiteral("Tirn ne peut pas ouvrir ses données : ")));
}
