// The document sync as the application runs it: a pass at start-up, and one each time the
// application becomes active again.
#include "base/AppPaths.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "model/Note.h"
#include "model/store/ModelContext.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"
#include "ui/shell/TirnApp.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

QString launchSyncDataPath()
{
    return QDir(SyncFolder::standard().documentsDir()).filePath(SyncFolderDocuments::dataFileName);
}

qint64 launchSyncVersion()
{
    QFile f(launchSyncDataPath());
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("version")).toInteger();
}

void chooseLaunchSyncFolder()
{
    const QString folder = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("SyncFolder"));
    QDir().mkpath(folder);
    SettingsSuite::standard().setString(SyncFolder::rootKey, folder);
}

} // namespace

TEST(DocumentSyncLaunch, APassRunsAtStartUpAndAtEachActivation)
{
    // The journal's thread held back before each turn, as on a processor too busy to serve it at
    // once: the note saved just before the activation is still on its way into the store when
    // that pass begins, and goes out with it.
    qputenv("TIRN_USER_WRITES_FILE_DELAY_MS", "400");
    const auto undelayed = qScopeGuard([] { qunsetenv("TIRN_USER_WRITES_FILE_DELAY_MS"); });
    chooseLaunchSyncFolder();
    auto started = TirnApp::start();
    ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
    auto app = std::move(*started);
    ASSERT_TRUE(
        test::spinUntil([] { return launchSyncVersion() == 1 && !SyncFolderDocuments::shared().isSyncing(); }, 20s));
    EXPECT_TRUE(SyncFolderDocuments::shared().lastSyncedAt().has_value());

    // A note written on this computer meanwhile goes out when the application is activated.
    auto note = std::make_shared<Note>(QStringLiteral("Écrite entre-temps"), QStringLiteral("contenu"), false);
    app->mainContext().insert(note);
    ASSERT_TRUE(app->mainContext().save().has_value());
    ASSERT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(
        test::spinUntil([] { return launchSyncVersion() == 2 && !SyncFolderDocuments::shared().isSyncing(); }, 20s));
    QFile f(launchSyncDataPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("Écrite entre-temps"));
}

TEST(DocumentSyncLaunch, WithSyncOffNoPassRuns)
{
    chooseLaunchSyncFolder();
    SharedDefaults::setBoolean(false, SharedDefaultsKey::iCloudSyncEnabled);
    auto started = TirnApp::start();
    ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
    auto app = std::move(*started);
    QWidget window;
    window.show();
    window.activateWindow();
    test::spinFor(1500ms);
    EXPECT_FALSE(QFile::exists(launchSyncDataPath()));
    EXPECT_FALSE(SyncFolderDocuments::shared().lastSyncedAt().has_value());
}

} // namespace tirn
