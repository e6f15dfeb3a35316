// One running program per profile, whatever runtime folder each launch has: a second login of
// the same user (another XDG_RUNTIME_DIR, another session bus) that starts the real program on
// the same data is refused before it touches the store, says why, and ends with a failure; a
// launch in the same session still brings the running one forward; the guard goes with its
// process, even killed outright.
#include "AppProcess.h"
#include "NoteTyping.h"
#include "base/AppPaths.h"
#include "support/Await.h"
#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

const QString guardStoreOpened = QStringLiteral("APP démarrage — magasin local ouvert");

// A private runtime folder of another login of the same user.
QString otherRuntimeFolder(const QString& name)
{
    const QString folder = QDir(TestEnvironment::root()).filePath(name);
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

} // namespace

TEST(ProfileGuard, ALaunchFromAnotherRuntimeFolderOnTheSameProfileIsRefused)
{
    AppProcess first;
    first.start();
    ASSERT_TRUE(first.waitForLogLine(startupEndedLine())) << qPrintable(first.standardError());

    AppProcess second;
    second.setEnvironmentValue(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntimeFolder(QStringLiteral("runtime-2")));
    second.start();
    ASSERT_TRUE(second.waitForExit(30s)) << "the second launch ended on its own";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.exitCode(), 0);
    const QString said = second.standardError();
    EXPECT_TRUE(said.contains(QStringLiteral("Tirn est déjà ouvert sur ces données"))) << qPrintable(said);
    EXPECT_TRUE(said.contains(AppPaths::appSupportDir())) << "names the profile's folder: " << qPrintable(said);
    // The second launch opened nothing: the one store opening in the log is the first's.
    EXPECT_EQ(debugLogLinesContaining(guardStoreOpened).size(), 1);
    EXPECT_EQ(debugLogLinesContaining(startupEndedLine()).size(), 1);
    EXPECT_TRUE(
        debugLogLinesContaining(QStringLiteral("APP fenêtre principale demandée par un nouveau lancement")).isEmpty());
    spinFor(300ms);
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(first.sendSignal(0)) << "the first one runs on";
}

TEST(ProfileGuard, TheGuardGoesWithAProcessKilledOutright)
{
    {
        AppProcess killed;
        killed.start();
        ASSERT_TRUE(killed.waitForLogLine(startupEndedLine())) << qPrintable(killed.standardError());
        ASSERT_TRUE(killed.sendSignal(SIGKILL));
        ASSERT_TRUE(killed.waitForExit(10s));
    }
    // The next launch, from another login as much as from this one, starts as usual.
    AppProcess next;
    next.setEnvironmentValue(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntimeFolder(QStringLiteral("runtime-3")));
    next.start();
    EXPECT_TRUE(spinUntil([] { return debugLogLinesContaining(startupEndedLine()).size() == 2; }, 60s))
        << qPrintable(next.standardError());
    spinFor(300ms);
    EXPECT_TRUE(next.sendSignal(0)) << "it runs";
}

// On a desktop the refusal is said in a short window the user closes with Return.
TEST(ProfileGuard, TheRefusalIsShownOnTheDisplayOfTheSecondLogin)
{
    AppProcess first;
    first.start();
    ASSERT_TRUE(first.waitForLogLine(startupEndedLine())) << qPrintable(first.standardError());

    PrivateDisplay display;
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    AppProcess second;
    second.setEnvironmentValue(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntimeFolder(QStringLiteral("runtime-4")));
    const std::optional<QString> shown = startShowingAWindow(second, display);
    ASSERT_TRUE(shown) << "a window says why: " << qPrintable(second.standardError());
    EXPECT_FALSE(second.waitForExit(500ms)) << "it waits for the user to read it";
    ASSERT_TRUE(display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *shown}));
    ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(second.waitForExit(10s));
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_EQ(debugLogLinesContaining(guardStoreOpened).size(), 1);
}

// A link planted in the guard's place (to a file of the user's, here) makes the guard unusable:
// the launch is refused, says why, and touches nothing, rather than run unguarded beside another.
TEST(ProfileGuard, ALinkInTheGuardsPlaceRefusesTheLaunchRatherThanRunUnguarded)
{
    ASSERT_TRUE(AppPaths::ensureDir(AppPaths::appSupportDir()));
    const QString target = QDir(TestEnvironment::root()).filePath(QStringLiteral("guard-target"));
    QFile::remove(target);
    const QString lock = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("instance.lock"));
    QFile::remove(lock);
    ASSERT_TRUE(QFile::link(target, lock));

    AppProcess refused;
    refused.start();
    ASSERT_TRUE(refused.waitForExit(30s)) << "the launch ended on its own";
    EXPECT_EQ(refused.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(refused.exitCode(), 0);
    const QString said = refused.standardError();
    EXPECT_TRUE(said.contains(QStringLiteral("lien symbolique"))) << qPrintable(said);
    EXPECT_TRUE(said.contains(AppPaths::appSupportDir())) << qPrintable(said);
    EXPECT_TRUE(debugLogLinesContaining(guardStoreOpened).isEmpty()) << "the store was not opened";
    EXPECT_FALSE(QFileInfo::exists(target)) << "nothing was made where the link points";
    EXPECT_TRUE(QFileInfo(lock).isSymLink()) << "the link is left for the user to see";
}
