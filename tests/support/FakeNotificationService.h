/*
 * Starts a private dbus-daemon, reads its address and opens one connection for the code under
 * test. When asked, it opens a second connection, on which it plays the notification service, so
 * calls travel over a real bus. Qt passes those calls to one handler, which answers capabilities,
 * stores notifications in `received` and refuses the rest. Check `isReady` before taking `client`,
 * and start the service before expecting any answer.
 */
#pragma once

#include "support/Await.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace tirn::test {

// One Notify call as the notification service received it.
struct ReceivedNotification {
    QString appName;
    // 0 asks for a new notification; another value names the one to replace.
    uint replacesID = 0;
    QString appIcon;
    QString summary;
    QString body;
    QVariantMap hints;
    uint id = 0; // the identifier the service answered
};

// A notification service of the test's own: a private session bus (dbus-daemon) on which the
// test registers org.freedesktop.Notifications once it wants one (`startService`). `client()`
// is the connection the code under test is given.
class FakeNotificationService : public QDBusVirtualObject {
public:
    FakeNotificationService()
    {
        // Without --nofork the daemon would leave this process, and the kill in the destructor
        // would miss it. Descriptor 1 is standard output, where the address is read.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // Waits for a whole line, so the address is not read half written. On failure `m_client`
        // stays null and `isReady` answers false.
        if (!m_daemon.waitForStarted() || !spinUntil([&] { return m_daemon.canReadLine(); }))
            return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // Qt keeps connections by name for the whole process. The names are fixed, so two of these
        // objects alive at once would share a connection.
        m_client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, clientName()));
    }
    ~FakeNotificationService() override
    {
        // Qt closes a named connection once no QDBusConnection refers to it, so each handle is
        // dropped before its disconnect. The daemon goes last, after both ends have left.
        if (m_service) {
            m_service.reset();
            QDBusConnection::disconnectFromBus(serviceName());
        }
        m_client.reset();
        QDBusConnection::disconnectFromBus(clientName());
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    bool isReady() const { return m_client && m_client->isConnected(); }
    // Dereferences the pointer, so it must not be called when `isReady` is false.
    QDBusConnection client() const { return *m_client; }
    // The bus's address, for a program started on it (DBUS_SESSION_BUS_ADDRESS).
    const QString& address() const { return m_address; }

    // Registers the service; `capabilities` is what GetCapabilities answers.
    bool startService(QStringList capabilities = {QStringLiteral("body")})
    {
        m_capabilities = std::move(capabilities);
        m_service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, serviceName()));
        // The object is registered before the name is claimed, so a client that sees the name
        // finds something there to answer it.
        return m_service->registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this)
            && m_service->registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    QString introspect(const QString&) const override { return {}; }

    // Calls are told apart by member name alone; the interface is not checked.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QList<QVariant> args = message.arguments();
        QDBusMessage reply;
        if (message.member() == QLatin1String("GetCapabilities")) {
            reply = message.createReply(m_capabilities);
        } else if (message.member() == QLatin1String("Notify") && args.size() == 8) {
            // Arguments 5 and 7, the actions and the expiry time, are not kept. The hints arrive
            // as a D-Bus map, hence the cast.
            ReceivedNotification n{args[0].toString(),
                                   args[1].toUInt(),
                                   args[2].toString(),
                                   args[3].toString(),
                                   args[4].toString(),
                                   qdbus_cast<QVariantMap>(args[6]),
                                   0};
            // Two new notifications get 1 and 2; one replacing 1 is answered 1 and leaves the
            // counter alone, so the next new one gets 3. A replacement is still appended as its
            // own entry.
            n.id = n.replacesID != 0 ? n.replacesID : ++m_lastID;
            received.append(n);
            reply = message.createReply(n.id);
        } else {
            // A Notify without exactly eight arguments ends up here too.
            reply =
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), message.member());
        }
        connection.send(reply);
        // True tells Qt that the call was handled, so it sends no error reply of its own.
        return true;
    }

    QList<ReceivedNotification> received;

private:
    // These name the connections inside this process, not on the bus.
    static QString clientName() { return QStringLiteral("tirn-notifications-client"); }
    static QString serviceName() { return QStringLiteral("tirn-notifications-service"); }

    QProcess m_daemon;
    QString m_address;
    QStringList m_capabilities;
    uint m_lastID = 0;
    std::unique_ptr<QDBusConnection> m_client;
    // Null until `startService` runs, which is how the destructor knows whether there is a service
    // to disconnect.
    std::unique_ptr<QDBusConnection> m_service;
};

} // namespace tirn::test
