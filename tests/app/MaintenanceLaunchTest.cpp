/*
 * Launches the real program three times over the same settings and judges each run by its debug
 * log and the values it stored. The first launch must do the maintenance pass, the second must
 * skip it, and the third must do it again because the stored version was changed in between. Each
 * step relies on what the one before left behind.
 */
#include "AppProcess.h"
#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "stats/DuplicateStatPurge.h"
#include "support/Await.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;

namespace {

const QString summary =
    QStringLiteral("MAINTENANCE 2.1 : 0 purgées agrégées, 0 textes dédupliqués, 0 usages compactés");
const QString finished = QStringLiteral("APP lancement terminé");

// Starts the program, waits for `line`, then lets the run go on a moment before stopping it.
void launchUntil(const QString& line)
{
    AppProcess app;
    app.start();
    ASSERT_TRUE(app.waitForLogLine(line)) << qPrintable(app.standardError());
    // Leaves time for a second or late maintenance line to be written, which the counts made
    // afterwards would catch.
    spinFor(std::chrono::milliseconds(1500));
    app.stop();
}

} // namespace

TEST(MaintenanceLaunch, TheFullPassRunsAtTheFirstLaunchThenOnlyForAnotherVersion)
{
    launchUntil(summary);
    EXPECT_TRUE(debugLogLinesContaining(QStringLiteral("MAINTENANCE 3.1")).isEmpty());
    EXPECT_EQ(debugLogLinesContaining(QStringLiteral("[MAINT]")).size(), 1);
    QFile group(AppPaths::groupSettingsFile());
    ASSERT_TRUE(group.open(QIODevice::ReadOnly));
    const QByteArray settings = group.readAll();
    // Looks at the file's raw bytes, so the key's exact spelling on disk is checked too.
    EXPECT_TRUE(settings.contains("murmelbrook.maintenance.v21.done"));
    EXPECT_EQ(SharedDefaults::boolean(SharedDefaultsKey::maintenanceV21Done), true);
    EXPECT_EQ(SharedDefaults::string(SharedDefaultsKey::maintenanceRanForVersion), QStringLiteral(TIRN_VERSION));
    // The empty correction-count table was left alone.
    EXPECT_FALSE(SettingsSuite::standard().boolean(QString::fromLatin1(DuplicateStatPurge::doneKey)).has_value());

    // Without this, lines of the earlier run would be counted as the next one's.
    deleteDebugLog();
    // Waits for the end of the launch, as no summary is expected this time.
    launchUntil(finished);
    EXPECT_TRUE(debugLogLinesContaining(QStringLiteral("MAINTENANCE")).isEmpty());

    // The done flag is left as it is: only the version differs.
    SharedDefaults::setString(QStringLiteral("0.0.1-earlier"), SharedDefaultsKey::maintenanceRanForVersion);
    deleteDebugLog();
    launchUntil(summary);
    EXPECT_EQ(debugLogLinesContaining(QStringLiteral("MAINTENANCE")).size(), 1);
    EXPECT_EQ(SharedDefaults::string(SharedDefaultsKey::maintenanceRanForVersion), QStringLiteral(TIRN_VERSION));
}
