#include "support/AccessibilityBus.h"

#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tirn::test {

namespace {

QString g_address;
QString g_problem;

const char* const kDaemon = "/usr/bin/dbus-daemon";
const char* const kConfiguration = "/usr/share/defaults/at-spi2/accessibility.conf";
const char* const kRegistry = "/usr/libexec/at-spi2-registryd";
const QString kLauncherName = QStringLiteral("org.a11y.Bus");
const QString kLauncherPath = QStringLiteral("/org/a11y/bus");
const QString kRegistryName = QStringLiteral("org.a11y.atspi.Registry");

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
        } else if (member == QLatin1String("Set")) {
            reply = message.createReply(); // a reader turning assistive technology on: taken, said as it was
        } else if (member == QLatin1String("GetAll")) {
            reply = message.createReply(
                QVariantMap{{QStringLiteral("IsEnabled"), false}, {QStringLiteral("ScreenReaderEnabled"), false}});
        } else {
            return false;
        }
        return connection.send(reply);
    }
};

// Starts `argv` with AT_SPI_BUS_ADDRESS set to `address`, its output in `log` (never the test's
// own, which the test runner waits on), ending with the test process, whatever way it ends.
bool spawn(std::initializer_list<const char*> argv, const QByteArray& address, const QByteArray& log)
{
    std::vector<char*> args;
    for (const char* arg : argv)
        args.push_back(const_cast<char*>(arg));
    args.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::setenv("AT_SPI_BUS_ADDRESS", address.constData(), 1);
        const int out = ::open(log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int none = ::open("/dev/null", O_RDONLY);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        if (none >= 0)
            ::dup2(none, STDIN_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return true;
}

} // namespace

bool AccessibilityBus::start()
{
    if (!g_address.isEmpty())
        return true;
    if (!QFileInfo::exists(QString::fromLatin1(kConfiguration)) || !QFileInfo::exists(QString::fromLatin1(kRegistry))) {
        g_problem = QStringLiteral("at-spi2-core is not installed");
        return false;
    }
    const QString folder = QDir(TestEnvironment::root()).filePath(QStringLiteral("a11y"));
    QDir().mkpath(folder);
    const QString socket = QDir(folder).filePath(QStringLiteral("bus"));
    const QByteArray address = QStringLiteral("unix:path=%1").arg(socket).toLocal8Bit();
    const QByteArray log = QDir(folder).filePath(QStringLiteral("log")).toLocal8Bit();
    // Not AT_SPI_BUS_ADDRESS in this process: Qt's bridge would connect to it at once and stay
    // off, as it only turns on when told after its creation.
    ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    const QByteArray listen = "--address=" + address;
    if (!spawn({kDaemon, "--nofork", "--nopidfile", "--config-file", kConfiguration, listen.constData()}, address,
               log)) {
        g_problem = QStringLiteral("fork failed");
        return false;
    }
    using namespace std::chrono_literals;
    for (int i = 0; i < 200 && !QFileInfo::exists(socket); ++i)
        std::this_thread::sleep_for(25ms);
    if (!QFileInfo::exists(socket)) {
        g_problem = QStringLiteral("the accessibility bus did not come up at ") + socket;
        return false;
    }
    // The registry of the test's own, not one the bus would start (and leave behind).
    if (!spawn({kRegistry}, address, log)) {
        g_problem = QStringLiteral("fork failed");
        return false;
    }
    g_address = QString::fromLocal8Bit(address);
    return true;
}

bool AccessibilityBus::offer()
{
    return offerOn(QDBusConnection::sessionBus());
}

bool AccessibilityBus::offerOn(QDBusConnection session)
{
    if (g_address.isEmpty())
        return false;
    static LauncherObject launcher;
    if (!session.registerVirtualObject(kLauncherPath, &launcher)) {
        g_problem = QStringLiteral("the launcher's object could not be registered");
        return false;
    }
    // A launcher the session started for another program (a terminal's toolkit asks for one)
    // lets the name go to whoever asks to replace it.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> taken =
        session.interface()->registerService(kLauncherName, QDBusConnectionInterface::ReplaceExistingService,
                                             QDBusConnectionInterface::DontAllowReplacement);
    if (!taken.isValid() || taken.value() != QDBusConnectionInterface::ServiceRegistered) {
        g_problem = QStringLiteral("another process of the session holds ") + kLauncherName;
        return false;
    }
    // The registry on the bus before Qt's bridge asks for it: the bus would start another.
    using namespace std::chrono_literals;
    bool registered = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(g_address, QStringLiteral("tirn-test-a11y-check"));
        for (int i = 0; i < 200 && !registered; ++i) {
            registered = bus.isConnected() && bus.interface()->isServiceRegistered(kRegistryName).value();
            if (!registered)
                std::this_thread::sleep_for(25ms);
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("tirn-test-a11y-check"));
    if (!registered)
        g_problem = QStringLiteral("the accessibility registry did not come up");
    return registered;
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
