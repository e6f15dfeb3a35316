#include "support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

#include <sys/stat.h>

namespace tirn::test {

namespace {
QString g_root;
}

void TestEnvironment::setUpProcess()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tirn-test-XXXXXX"));
    g_root = dir.path();
    const auto mk = [](const QString& sub) {
        const QString p = g_root + QLatin1Char('/') + sub;
        QDir().mkpath(p);
        return p.toLocal8Bit();
    };
    ::setenv("XDG_CONFIG_HOME", mk(QStringLiteral("config")).constData(), 1);
    ::setenv("XDG_DATA_HOME", mk(QStringLiteral("data")).constData(), 1);
    ::setenv("XDG_CACHE_HOME", mk(QStringLiteral("cache")).constData(), 1);
    ::setenv("XDG_STATE_HOME", mk(QStringLiteral("state")).constData(), 1);
    // The machine's desktop files, icons and settings (an installed xterm's desktop file, for
    // one) must not change a result: the shared folders are empty ones of the test's own.
    ::setenv("XDG_DATA_DIRS", mk(QStringLiteral("data-dirs")).constData(), 1);
    ::setenv("XDG_CONFIG_DIRS", mk(QStringLiteral("config-dirs")).constData(), 1);
    // Nor does the desktop the tests were started from choose Qt's platform theme (its tray,
    // dialogs and palette).
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "QT_QPA_PLATFORMTHEME"})
        ::unsetenv(name);
    const QByteArray runtime = mk(QStringLiteral("runtime"));
    ::chmod(runtime.constData(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
    ::setenv("HOME", mk(QStringLiteral("home")).constData(), 1);
    if (!std::getenv("TIRN_TEST_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    else
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("TZ", std::getenv("TIRN_TEST_TZ") ? std::getenv("TIRN_TEST_TZ") : "UTC", 1);
    // The program's file questions use its own window, whatever portal the session's bus may
    // start: a test of the desktop's chooser runs the program without this, on a bus of its own.
    ::setenv("TIRN_FILE_CHOOSER", "window", 1);
}

QString TestEnvironment::root()
{
    return g_root;
}

QString TestEnvironment::sourceDir()
{
    return QStringLiteral(TIRN_SOURCE_DIR);
}

QString TestEnvironment::screenshotDir()
{
    const QByteArray dir = qgetenv("TIRN_SCREENSHOT_DIR");
    return dir.isEmpty() ? root() : QString::fromLocal8Bit(dir);
}

} // namespace tirn::test
