// What the screens hear of settings files that their folder refuses: the writer's thread reports
// a folder once when its first file is refused, however many writes fail after, and the folder
// is taken off once its files are written again; a file the writer never failed changes nothing.
#include "base/SettingsWriteStatus.h"

#include "base/AppPaths.h"
#include "base/SettingsFile.h"
#include "base/SettingsSuite.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

using namespace tirn;
using namespace std::chrono_literals;

namespace {

// A folder that cannot be made: a plain file stands in its place.
QString refusingFolder()
{
    const QString folder = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("refusing"));
    QFile standIn(folder);
    EXPECT_TRUE(standIn.open(QIODevice::WriteOnly));
    standIn.write("not a folder");
    return folder;
}

} // namespace

TEST(SettingsWriteStatus, AFolderThatRefusesItsFilesIsReportedOnceUntilItTakesThemAgain)
{
    SettingsWriteStatus& status = SettingsWriteStatus::shared();
    EXPECT_EQ(status.thread(), QThread::currentThread()) << "it belongs to the main thread";
    QStringList refused;
    int changes = 0;
    QObject::connect(&status, &SettingsWriteStatus::folderRefused,
                     [&](const QString& folder, const QString&) { refused << folder; });
    QObject::connect(&status, &SettingsWriteStatus::refusalsChanged, [&] { ++changes; });

    const QString folder = refusingFolder();
    const SettingsSuite first(QDir(folder).filePath(QStringLiteral("settings.json")));
    const SettingsSuite second(QDir(folder).filePath(QStringLiteral("group-settings.json")));
    for (int i = 0; i < 3; ++i) {
        first.setInteger(QStringLiteral("essai"), i);
        second.setInteger(QStringLiteral("essai"), i);
        EXPECT_FALSE(first.synchronize());
        EXPECT_FALSE(second.synchronize());
    }
    ASSERT_TRUE(test::spinUntil([&] { return !refused.isEmpty(); }, 5s)) << "reaches the main thread";
    test::spinFor(200ms);
    EXPECT_EQ(refused, QStringList{folder}) << "one folder, told once";
    ASSERT_EQ(status.refusals().size(), 1);
    EXPECT_EQ(status.refusals().front().folder, folder);
    EXPECT_FALSE(status.refusals().front().problem.isEmpty());

    // Another folder's file written all along changes nothing.
    const int before = changes;
    const SettingsSuite elsewhere(QDir(test::TestEnvironment::root()).filePath(QStringLiteral("ailleurs.json")));
    elsewhere.setBoolean(QStringLiteral("essai"), true);
    EXPECT_TRUE(elsewhere.synchronize());
    test::spinFor(200ms);
    EXPECT_EQ(changes, before);

    // The folder is back: once both of its files are written, it is no longer refused. The
    // failed files' own retries are held meanwhile, so that the second one waits for its set.
    settingsfile_testing::holdRetries(true);
    test::spinFor(std::chrono::milliseconds(2 * SettingsFile::longestRetryDelay));
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    first.setInteger(QStringLiteral("essai"), 10);
    ASSERT_TRUE(first.synchronize());
    test::spinFor(100ms);
    EXPECT_EQ(status.refusals().size(), 1) << "its other file still waits";
    second.setInteger(QStringLiteral("essai"), 10);
    ASSERT_TRUE(second.synchronize());
    EXPECT_TRUE(test::spinUntil([&] { return status.refusals().isEmpty(); }, 5s));
    EXPECT_EQ(refused.size(), 1);
    settingsfile_testing::holdRetries(false);
}
