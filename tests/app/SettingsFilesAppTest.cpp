// The settings files of the real program: a configuration folder that refuses them (mounted
// read-only for the program, in a mount namespace of its own, so that nothing else sees it) is
// said on the desktop once, naming the folder, however many settings change meanwhile; once the
// folder takes files again, what was set reaches it while the program runs, with nothing more
// set; and the temporaries that a replacement cut short by a kill leaves beside the files are
// gone at the next start, and nothing else is.
#include "AppProcess.h"
#include "NoteTyping.h"
#include "base/AppPaths.h"
#include "base/SettingsSuite.h"
#include "support/Await.h"
#include "support/FakeNotificationService.h"
#include "support/PrivateDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

// The start of a command line that runs the program given last with `folder` read-only: a
// private mount namespace (as root) in which the folder is bound onto itself, read-only.
QStringList readOnlyLauncher(const QString& folder)
{
    return {QStringLiteral("unshare"),
            QStringLiteral("--mount"),
            QStringLiteral("--propagation"),
            QStringLiteral("private"),
            QStringLiteral("sh"),
            QStringLiteral("-c"),
            QStringLiteral(R"(mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@")"),
            folder};
}

// Why `readOnlyLauncher` cannot make a folder read-only here (not root, no mount namespaces);
// nothing when it can.
std::optional<QString> readOnlyUnavailable(const QString& folder)
{
    QStringList command = readOnlyLauncher(folder);
    command << QStringLiteral("test") << QStringLiteral("!") << QStringLiteral("-w") << folder;
    QProcess probe;
    probe.start(command.takeFirst(), command);
    if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("no read-only mount for the program: ")
            + QString::fromLocal8Bit(probe.readAllStandardError());
    return std::nullopt;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int refusalsShown(const FakeNotificationService& service)
{
    int shown = 0;
    for (const ReceivedNotification& n : service.received)
        shown += n.summary == QStringLiteral("Réglages non enregistrés") ? 1 : 0;
    return shown;
}

// The program run with `folder` read-only, its main window on screen, the desktop's
// notifications received by the test.
struct ReadOnlyRun {
    FakeNotificationService service;
    PrivateDisplay display;
    AppProcess app;
    QString window;
};

// A setting written before the run, so that the file holds something, and `before`, what it
// holds; why `folder` cannot be made read-only for the program, if so.
std::optional<QString> settingsWrittenFirst(const QString& folder, QByteArray& before)
{
    SettingsSuite::standard().setBoolean(QStringLiteral("tirn.mac.sounds"), true);
    EXPECT_TRUE(SettingsSuite::standard().synchronize());
    before = contentOf(AppPaths::standardSettingsFile());
    return readOnlyUnavailable(folder);
}

void startReadOnly(ReadOnlyRun& run, const QString& folder)
{
    ASSERT_TRUE(run.service.isReady());
    ASSERT_TRUE(run.service.startService());
    ASSERT_TRUE(run.display.isReady()) << qPrintable(run.display.problem());
    run.app.runThrough(readOnlyLauncher(folder));
    run.app.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), run.service.address());
    const std::optional<QString> window = startFocused(run.app, run.display);
    ASSERT_TRUE(window) << "the main window is on screen; " << qPrintable(run.app.standardError());
    run.window = *window;
}

} // namespace

TEST(SettingsFilesApp, SettingsOnAReadOnlyConfigurationFolderAreSaidNotSavedOnScreenOnce)
{
    const QString folder = AppPaths::appConfigDir();
    QByteArray before;
    if (const std::optional<QString> problem = settingsWrittenFirst(folder, before))
        GTEST_SKIP() << qPrintable(*problem);
    ReadOnlyRun run;
    ASSERT_NO_FATAL_FAILURE(startReadOnly(run, folder));

    ASSERT_TRUE(spinUntil([&] { return refusalsShown(run.service) > 0; }, 20s)) << "the desktop is told";
    const ReceivedNotification told = run.service.received.constLast();
    EXPECT_TRUE(told.body.contains(folder)) << qPrintable(told.body);
    EXPECT_TRUE(told.body.contains(QStringLiteral("refuse l'écriture"))) << qPrintable(told.body);

    // The user goes on changing settings (the window's size and place are one): it was said.
    for (const char* size : {"1000", "1060"}) {
        ASSERT_TRUE(run.display.xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), run.window,
                                         QString::fromLatin1(size), QStringLiteral("650")}));
        spinFor(1500ms);
    }
    EXPECT_EQ(refusalsShown(run.service), 1) << "said once";
    run.app.stop();
    EXPECT_EQ(contentOf(AppPaths::standardSettingsFile()), before) << "the folder took nothing";
}

TEST(SettingsFilesApp, WhatWasSetReachesTheFolderOnceItTakesFilesAgainWhileTheProgramRuns)
{
    const QString folder = AppPaths::appConfigDir();
    QByteArray before;
    if (const std::optional<QString> problem = settingsWrittenFirst(folder, before))
        GTEST_SKIP() << qPrintable(*problem);
    ReadOnlyRun run;
    ASSERT_NO_FATAL_FAILURE(startReadOnly(run, folder));
    // A setting of its own: the window's size.
    ASSERT_TRUE(run.display.xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), run.window,
                                     QStringLiteral("1040"), QStringLiteral("660")}));
    ASSERT_TRUE(spinUntil([&] { return refusalsShown(run.service) > 0; }, 20s)) << "refused, and told";
    // The window's place is kept a moment after it last changed: that write is refused too.
    spinFor(3s);
    EXPECT_EQ(contentOf(AppPaths::standardSettingsFile()), before);

    // The folder takes files again, in the program's own view of it; nothing more is set.
    QProcess remount;
    remount.start(QStringLiteral("nsenter"),
                  {QStringLiteral("--target"), QString::number(run.app.processId()), QStringLiteral("--mount"),
                   QStringLiteral("mount"), QStringLiteral("-o"), QStringLiteral("remount,bind,rw"), folder});
    ASSERT_TRUE(remount.waitForFinished(20000) && remount.exitCode() == 0)
        << qPrintable(QString::fromLocal8Bit(remount.readAllStandardError()));
    EXPECT_TRUE(spinUntil([&] { return contentOf(AppPaths::standardSettingsFile()) != before; }, 10s))
        << "written while the program runs, not at its end";
    run.app.stop();
}

TEST(SettingsFilesApp, TheTemporaryOfAReplacementCutShortIsGoneAtTheNextStart)
{
    SettingsSuite::standard().setBoolean(QStringLiteral("tirn.mac.sounds"), true);
    ASSERT_TRUE(SettingsSuite::standard().synchronize());
    const QDir folder(AppPaths::appConfigDir());
    const QDateTime anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const auto leave = [&](const QString& name) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"tirn.mac.sounds\":{\"type\":\"bool\",\"value\":fal");
        file.close();
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(anHourAgo, QFileDevice::FileModificationTime));
    };
    const QStringList cutShort = {QStringLiteral("settings.json.Ab12Cd"), QStringLiteral("group-settings.json.zZ9y8X")};
    const QStringList others = {QStringLiteral("settings.json.keep"), QStringLiteral("settings.json.Ab12Cd7"),
                                QStringLiteral("notes.json.Ab12Cd"), QStringLiteral("settings.json.Ab-2Cd")};
    for (const QString& name : cutShort + others)
        leave(name);
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("settings.json")),
                            folder.filePath(QStringLiteral("settings.json.Link12"))));

    AppProcess app;
    app.start();
    ASSERT_TRUE(app.waitForLogLine(startupEndedLine())) << qPrintable(app.standardError());
    EXPECT_TRUE(spinUntil(
        [&] {
            return std::none_of(cutShort.begin(), cutShort.end(),
                                [&](const QString& name) { return QFileInfo::exists(folder.filePath(name)); });
        },
        10s))
        << "the leftovers went";
    for (const QString& name : others + QStringList{QStringLiteral("settings.json.Link12")})
        EXPECT_TRUE(QFileInfo(folder.filePath(name)).exists() || QFileInfo(folder.filePath(name)).isSymLink())
            << qPrintable(name);
    EXPECT_EQ(SettingsSuite::standard().boolean(QStringLiteral("tirn.mac.sounds")), true);
}
