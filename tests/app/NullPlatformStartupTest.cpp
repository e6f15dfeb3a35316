#include "AppProcess.h"
#include "base/DebugLog.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;

namespace {

const QString lastStep = QStringLiteral("APP démarrage — terminé");

} // namespace

// A session with no X11 display and no keyring: with TIRN_PLATFORM=null every platform layer
// takes its null form, and the application still starts and shows its window.
TEST(NullPlatformStartup, StartsWithoutDisplayOrKeyringAndSaysSo)
{
    QFile::remove(debugLogFilePath());
    AppProcess app;
    app.setEnvironmentValue(QStringLiteral("TIRN_PLATFORM"), QStringLiteral("null"));
    app.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setEnvironmentValue(QStringLiteral("DISPLAY"), QString());
    app.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    app.start();

    ASSERT_TRUE(app.waitForLogLine(lastStep)) << app.standardError().toStdString();
    const QStringList chosen = debugLogLinesContaining(QStringLiteral("APP plateforme : "));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_TRUE(chosen.first().contains(QStringLiteral("APP plateforme : null (TIRN_PLATFORM)")))
        << chosen.first().toStdString();
    // The choice comes before any start-up step uses a layer.
    QFile log(debugLogFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_LT(text.indexOf(QStringLiteral("APP plateforme : ")), text.indexOf(QStringLiteral("APP démarrage — ")));
    // Still running, with its window: the run did not end after the start-up.
    EXPECT_FALSE(app.waitForExit(std::chrono::seconds(2))) << app.standardError().toStdString();
    app.stop();
}
