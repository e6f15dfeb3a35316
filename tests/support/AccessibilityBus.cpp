#include "support/AccessibilityBus.h"

#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tirn::test {

namespace {

QString g_address;
QString g_problem;

const char* const kDaemon = "/usr/bin/dbus-daemon";
const char* const kConfiguration = "/usr/share/defaults/at-spi2/accessibility.conf";
const QString kLauncherName = QStringLiteral("org.a11y.Bus");
const QString kLauncherPath = QStringLiteral("/org/a11y/bus");

// The launcher's two interfaces, as the desktop's answers them: the bus's address, and whether
// assistive technology is on, which it says it is not, so that the other programs of the
// session keep their bridges off (this process's is on by QT_LINUX_ACCESSIBILITY_ALWAYS_ON).
class LauncherObject : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        QDBusMessage reply;
        if (member == QLatin1String("GetAddress")) {
            reply = message.createReply(g_address);
        } else if (member == QLatin1String("Get")) {
            reply = message.createReply(QVariant::fromValue(QDBusVariant(false)));
        } else if (member == QLatin1String("GetAll")) {
            reply = message.createReply(
                QVariantMap{{QStringLiteral("IsEnabled"), false}, {QStringLiteral("ScreenReaderEnabled"), false}});
        } else {
            return false;
        }
        return connection.send(reply);
    }
};

} // namespace

bool AccessibilityBus::start()
{
    if (!g_address.isEmpty())
        return true;
    if (!QFileInfo::exists(QString::fromLatin1(kConfiguration))) {
        g_problem = QStringLiteral("at-spi2-core is not installed");
        return false;
    }
    const QString folder = QDir(TestEnvironment::root()).filePath(QStringLiteral("a11y"));
    QDir().mkpath(folder);
    const QString socket = QDir(folder).filePath(QStringLiteral("bus"));
    const QByteArray address = QStringLiteral("unix:path=%1").arg(socket).toLocal8Bit();
    // Not AT_SPI_BUS_ADDRESS in this process: Qt's bridge would connect to it at once and stay
    // off, as it only turns on when told after its creation.
    ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    const QByteArray listen = "--address=" + address;
    const pid_t child = ::fork();
    if (child < 0) {
        g_problem = QStringLiteral("fork failed");
        return false;
    }
    if (child == 0) {
        // Ends with the test process, whatever way it ends; the registry it starts finds the
        // bus by the variable.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::setenv("AT_SPI_BUS_ADDRESS", address.constData(), 1);
        ::execl(kDaemon, kDaemon, "--nofork", "--nopidfile", "--config-file", kConfiguration, listen.constData(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    using namespace std::chrono_literals;
    for (int i = 0; i < 200 && !QFileInfo::exists(socket); ++i)
        std::this_thread::sleep_for(25ms);
    if (!QFileInfo::exists(socket)) {
        g_problem = QStringLiteral("the accessibility bus did not come up at ") + socket;
        return false;
    }
    g_address = QString::fromLocal8Bit(address);
    return true;
}

bool AccessibilityBus::offer()
{
    if (g_address.isEmpty())
        return false;
    QDBusConnection session = QDBusConnection::sessionBus();
    static LauncherObject launcher;
    if (!session.registerVirtualObject(kLauncherPath, &launcher)) {
        g_problem = QStringLiteral("the launcher's object could not be registered");
        return false;
    }
    if (!session.registerService(kLauncherName)) {
        g_problem = QStringLiteral("another process of the session holds ") + kLauncherName;
        return false;
    }
    return true;
}

QString AccessibilityBus::problem()
{
    return g_problem;
}

QString AccessibilityBus::address()
{
    return g_address;
}

} // namespace tirn::test
