#pragma once

// A desktop portal of the test's own: a private session bus that activates nothing, on which the
// test registers org.freedesktop.portal.Desktop with a file chooser once it wants one. The
// chooser records each question, takes it (or never answers, as a portal that hangs) and answers
// it when the test says so, as the desktop's chooser does once the user has chosen.
#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <memory>

namespace tirn::test {

// One filter of a question: its label and its glob patterns.
struct PortalFilterAsked {
    QString label;
    QStringList globs;
};

// One question as the portal received it.
struct PortalQuestion {
    QString method; // "OpenFile", "SaveFile"
    QString parentWindow;
    QString title;
    QVariantMap options;
    QList<PortalFilterAsked> filters;
    QString handle;

    QByteArray folder() const { return options.value(QStringLiteral("current_folder")).toByteArray(); }
};

class FakeDesktopPortal : public QDBusVirtualObject {
public:
    enum class Mode { takes, neverAnswers };

    FakeDesktopPortal()
    {
        m_dir = TestEnvironment::root() + QStringLiteral("/portal-bus-")
            + QUuid::createUuid().toString(QUuid::Id128).left(8);
        QDir().mkpath(m_dir);
        const QString socket = m_dir + QStringLiteral("/bus");
        QFile config(m_dir + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                .arg(socket)
                .toUtf8());
        config.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork")});
        if (!m_daemon.waitForStarted() || !spinUntil([&] { return QFile::exists(socket); }))
            return;
        m_address = QStringLiteral("unix:path=") + socket;
        m_client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, clientName()));
    }
    ~FakeDesktopPortal() override
    {
        leave();
        m_client.reset();
        QDBusConnection::disconnectFromBus(clientName());
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    FakeDesktopPortal(const FakeDesktopPortal&) = delete;
    FakeDesktopPortal& operator=(const FakeDesktopPortal&) = delete;

    bool isReady() const { return m_client && m_client->isConnected(); }
    // The connection the code under test is given, and the bus's address for a program.
    QDBusConnection client() const { return *m_client; }
    const QString& address() const { return m_address; }

    bool startPortal(Mode mode)
    {
        m_mode = mode;
        m_portal = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, portalName()));
        return m_portal->registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                               QDBusConnection::SubPath)
            && m_portal->registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    // The portal leaves the bus, as one that crashed.
    void leave()
    {
        if (!m_portal)
            return;
        m_portal.reset();
        QDBusConnection::disconnectFromBus(portalName());
    }

    // Answers the last question taken: 0 with the chosen addresses, 1 cancelled, 2 ended otherwise.
    bool respond(uint response, const QStringList& uris = {})
    {
        if (!m_portal || questions.isEmpty())
            return false;
        QDBusMessage signal = QDBusMessage::createSignal(
            questions.constLast().handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        QVariantMap results;
        results.insert(QStringLiteral("uris"), uris);
        signal << response << results;
        return m_portal->send(signal);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() == QLatin1String("org.freedesktop.portal.Request")
            && message.member() == QLatin1String("Close")) {
            closed.append(message.path());
            connection.send(message.createReply());
            return true;
        }
        const QList<QVariant> args = message.arguments();
        if (message.interface() != QLatin1String("org.freedesktop.portal.FileChooser") || args.size() != 3) {
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), message.member()));
            return true;
        }
        PortalQuestion asked{
            message.member(), args[0].toString(), args[1].toString(), qdbus_cast<QVariantMap>(args[2]), {}, {}};
        const QVariant filters = asked.options.value(QStringLiteral("filters"));
        if (filters.canConvert<QDBusArgument>()) {
            const QDBusArgument list = filters.value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                PortalFilterAsked filter;
                list.beginStructure();
                list >> filter.label;
                list.beginArray();
                while (!list.atEnd()) {
                    uint kind = 0;
                    QString pattern;
                    list.beginStructure();
                    list >> kind >> pattern;
                    list.endStructure();
                    if (kind == 0)
                        filter.globs << pattern;
                }
                list.endArray();
                list.endStructure();
                asked.filters << filter;
            }
            list.endArray();
        }
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        asked.handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                           .arg(sender, asked.options.value(QStringLiteral("handle_token")).toString());
        questions.append(asked);
        // A portal that hangs takes the call and never answers it.
        if (m_mode == Mode::takes)
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(asked.handle))));
        return true;
    }

    QList<PortalQuestion> questions;
    // The request objects asked to close.
    QStringList closed;

private:
    static QString clientName() { return QStringLiteral("tirn-portal-client"); }
    static QString portalName() { return QStringLiteral("tirn-portal-service"); }

    QString m_dir;
    QProcess m_daemon;
    QString m_address;
    Mode m_mode = Mode::takes;
    std::unique_ptr<QDBusConnection> m_client;
    std::unique_ptr<QDBusConnection> m_portal;
};

} // namespace tirn::test
