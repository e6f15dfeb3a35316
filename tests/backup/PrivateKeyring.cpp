/*
 * Runs a session bus and a GNOME keyring apart from the user's own, under the test root. The bus
 * comes up first, because its address goes into the environment that the keyring and every
 * secret-tool call receive. start() succeeds only once a probe secret has been stored and read
 * back. stopKeyring() ends the keyring but leaves the bus running, and the destructor ends
 * whatever is left.
 */
#include "PrivateKeyring.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QThread>

namespace tirn::test {

PrivateKeyring::PrivateKeyring() : m_dir(TestEnvironment::root() + QStringLiteral("/private-keyring"))
{
}

PrivateKeyring::~PrivateKeyring()
{
    // The reverse of the starting order; either pointer is null when start() did not get that far.
    for (auto* p : {m_keyring.get(), m_bus.get()}) {
        if (p && p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}

// Complete only after start() has read the bus address. The changed home and data folders keep the
// keyring's files away from the user's.
QProcessEnvironment PrivateKeyring::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    env.insert(QStringLiteral("HOME"), m_dir + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir + QStringLiteral("/home/.local/share"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir + QStringLiteral("/run"));
    return env;
}

bool PrivateKeyring::start()
{
    QDir().mkpath(m_dir + QStringLiteral("/home/.local/share"));
    QDir().mkpath(m_dir + QStringLiteral("/run"));
    // The XDG rules ask for a runtime folder that its owner alone can enter.
    QFile::setPermissions(m_dir + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A bus without service activation: a stopped keyring stays stopped.
    const QString config = m_dir + QStringLiteral("/bus.conf");
    QFile conf(config);
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    // No service folder is listed, which leaves the bus nothing to activate.
    conf.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><listen>unix:path=%1/bus</listen><auth>EXTERNAL</auth>"
                              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                   .arg(m_dir)
                   .toUtf8());
    conf.close();
    m_bus = std::make_unique<QProcess>();
    // --nofork keeps the daemon as the direct child, so that kill() reaches it; the address comes
    // on standard output.
    m_bus->start(
        QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_bus->waitForStarted(10000))
        return false;
    // Waits up to 100 times 100 ms, about ten seconds, for a whole line.
    for (int i = 0; i < 100 && !m_bus->canReadLine(); ++i)
        m_bus->waitForReadyRead(100);
    m_address = QString::fromUtf8(m_bus->readLine()).trimmed();
    if (m_address.isEmpty())
        return false;
    // Set for the test process too, so that a session bus connection it opens later goes to this
    // bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());

    m_keyring = std::make_unique<QProcess>();
    m_keyring->setProcessEnvironment(environment());
    m_keyring->start(
        QStringLiteral("gnome-keyring-daemon"),
        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_keyring->waitForStarted(10000))
        return false;
    // --unlock reads the password up to the end of input, hence no newline and the closed channel.
    m_keyring->write("tirn-test-keyring");
    m_keyring->waitForBytesWritten(5000);
    m_keyring->closeWriteChannel();
    // The login collection can take a moment to be usable: store and read a probe item.
    for (int i = 0; i < 100; ++i) {
        // The result of storing is not looked at: the lookup that follows decides.
        secretTool({QStringLiteral("store"), QStringLiteral("--label=probe"), QStringLiteral("service"),
                    QStringLiteral("probe"), QStringLiteral("account"), QStringLiteral("probe")},
                   "probe");
        if (secretTool({QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("probe"),
                        QStringLiteral("account"), QStringLiteral("probe")})
            == "probe")
            return true;
        QThread::msleep(100);
    }
    return false;
}

void PrivateKeyring::stopKeyring()
{
    if (m_keyring) {
        m_keyring->kill();
        m_keyring->waitForFinished(5000);
    }
}

// Empty output stands both for a tool that did not start and for an item not found.
QByteArray PrivateKeyring::secretTool(const QStringList& arguments, const QByteArray& input) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("secret-tool"), arguments);
    if (!p.waitForStarted(10000))
        return {};
    p.write(input);
    p.waitForBytesWritten(5000);
    // A store reads its secret until the input ends, so it would wait without this.
    p.closeWriteChannel();
    p.waitForFinished(20000);
    return p.readAllStandardOutput();
}

} // namespace tirn::test
