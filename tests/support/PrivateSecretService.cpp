/*
 * Builds a throwaway Secret Service in a fresh folder: first a dbus-daemon listening on a socket
 * there, then a gnome-keyring-daemon that joins it, then a probe item stored and looked up through
 * secret-tool. The order matters, because the keyring and each secret-tool find the bus through
 * DBUS_SESSION_BUS_ADDRESS, which the constructor sets in this process's own environment once the
 * socket exists. A step that fails ends the constructor early and leaves the object not ready.
 * Teardown stops the keyring before the bus it is connected to.
 */
#include "support/PrivateSecretService.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>
#include <QUuid>

#include <cstdio>

namespace tirn::test {

namespace {

// Checks `done` up to `tries` times with 100 ms after each, then one last time, so 50 tries pause
// for 5 s in total, plus whatever the checks themselves take.
bool waitFor(const std::function<bool()>& done, int tries)
{
    for (int i = 0; i < tries; ++i) {
        if (done())
            return true;
        QThread::msleep(100);
    }
    return done();
}

// Asks with SIGTERM and turns to SIGKILL after 3 s. A process that never started or has already
// ended is left alone, so the destructor can follow `stopKeyring` or a constructor that gave up
// halfway.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

PrivateSecretService::PrivateSecretService()
{
    // Eight hex digits of a random UUID keep the folders of several instances under one test root
    // apart.
    m_dir = TestEnvironment::root() + QStringLiteral("/secret-service-")
        + QUuid::createUuid().toString(QUuid::Id128).left(8);
    for (const char* sub : {"", "/home", "/data", "/runtime", "/config"})
        QDir().mkpath(m_dir + QLatin1String(sub));
    // The XDG rules want a runtime folder that only its owner can enter.
    QFile::setPermissions(m_dir + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString socket = m_dir + QStringLiteral("/bus");
    QFile config(m_dir + QStringLiteral("/bus.conf"));
    if (!config.open(QIODevice::WriteOnly))
        return;
    // No service folder is listed, which is why the bus can activate nothing. The `own` rule lets
    // the keyring claim its name.
    config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                     .arg(socket)
                     .toUtf8());
    config.close();
    // With --nofork the daemon stays this object's child, so `stop` ends the real bus.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork")});
    // A started process does not listen yet; the socket file shows that it does.
    if (!m_bus.waitForStarted() || !waitFor([&] { return QFile::exists(socket); }, 50)) {
        std::fprintf(stderr, "private bus did not start: %s\n", m_bus.readAllStandardError().constData());
        return;
    }
    // Set before the environment is copied below, so that the keyring inherits the private
    // address.
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).toUtf8());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_dir + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir + QStringLiteral("/runtime"));
    m_keyring.setProcessEnvironment(environment);
    m_keyring.start(
        QStringLiteral("gnome-keyring-daemon"),
        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_keyring.waitForStarted())
        return;
    // Its login keyring is made, and unlocked, with this password.
    m_keyring.write("tirn-private-keyring");
    m_keyring.waitForBytesWritten(3000); // no event loop runs here to send it
    // The daemon takes the password from its standard input up to the end, so the channel has to
    // close.
    m_keyring.closeWriteChannel();
    // The store is repeated on each try, as an earlier one may have come before the keyring
    // answered. Each call can itself take 10 s, so the whole wait can far exceed 5 s.
    m_ready = waitFor(
        [&] {
            secretTool({QStringLiteral("store"), QStringLiteral("--label=probe"), QStringLiteral("service"),
                        QStringLiteral("tirn-probe"), QStringLiteral("account"), QStringLiteral("probe")},
                       "probe");
            return secretTool({QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("tirn-probe"),
                               QStringLiteral("account"), QStringLiteral("probe")})
                == "probe";
        },
        50);
    if (!m_ready)
        std::fprintf(stderr, "private keyring not ready (running: %d): %s\n",
                     int(m_keyring.state() == QProcess::Running), m_keyring.readAllStandardError().constData());
}

PrivateSecretService::~PrivateSecretService()
{
    stop(m_keyring);
    stop(m_bus);
}

void PrivateSecretService::stopKeyring()
{
    stop(m_keyring);
    // The bus has let the name go once the keyring's connection is closed.
    waitFor(
        [&] {
            return secretTool({QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("tirn-probe"),
                               QStringLiteral("account"), QStringLiteral("probe")})
                .isEmpty();
        },
        30);
}

// Empty output also stands for a tool that did not start or was killed after 10 s; the exit code
// is not looked at.
QByteArray PrivateSecretService::secretTool(const QStringList& arguments, const QByteArray& input) const
{
    QProcess process;
    process.start(QStringLiteral("secret-tool"), arguments);
    if (!process.waitForStarted())
        return {};
    if (!input.isEmpty()) {
        process.write(input);
        process.waitForBytesWritten(3000);
    }
    // Closed even without input, so that a tool reading its standard input sees the end instead of
    // waiting.
    process.closeWriteChannel();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.readAllStandardOutput();
}

} // namespace tirn::test
