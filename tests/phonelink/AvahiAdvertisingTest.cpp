// The receiver's announcement as an Avahi daemon sees it: a fake daemon on a private bus.
#include "ReceiverFixture.h"
#include "platform/linux/AvahiServiceAdvertiser.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QMap>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

struct FakeEntryGroup {
    QString name;
    QString type;
    QString domain;
    quint16 port = 0;
    QMap<QString, QString> txt;
    bool committed = false;
};

// The daemon's server object and its entry groups, enough of them for one announcer.
class FakeAvahi : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        QDBusMessage reply;
        if (member == QLatin1String("EntryGroupNew")) {
            const QString path = QStringLiteral("/Client1/EntryGroup%1").arg(++m_next);
            groups.insert(path, {});
            reply = message.createReply(QVariant::fromValue(QDBusObjectPath(path)));
        } else if (member == QLatin1String("GetAlternativeServiceName")) {
            reply = message.createReply(message.arguments().value(0).toString() + QStringLiteral(" #2"));
        } else if (!groups.contains(message.path())) {
            reply =
                message.createErrorReply(QStringLiteral("org.freedesktop.Avahi.InvalidObjectError"), message.path());
        } else if (member == QLatin1String("AddService")) {
            const QList<QVariant> args = message.arguments();
            FakeEntryGroup& group = groups[message.path()];
            if (collisions > 0) {
                --collisions;
                reply = message.createErrorReply(QStringLiteral("org.freedesktop.Avahi.CollisionError"),
                                                 QStringLiteral("Local name collision"));
            } else {
                group.name = args.value(3).toString();
                group.type = args.value(4).toString();
                group.domain = args.value(5).toString();
                group.port = quint16(args.value(7).toUInt());
                const QByteArrayList txt = qdbus_cast<QByteArrayList>(args.value(8).value<QDBusArgument>());
                for (const QByteArray& entry : txt) {
                    const qsizetype eq = entry.indexOf('=');
                    group.txt.insert(QString::fromUtf8(entry.left(eq)), QString::fromUtf8(entry.mid(eq + 1)));
                }
                reply = message.createReply();
            }
        } else if (member == QLatin1String("Commit")) {
            groups[message.path()].committed = true;
            reply = message.createReply();
        } else if (member == QLatin1String("Reset")) {
            groups[message.path()] = {};
            reply = message.createReply();
        } else if (member == QLatin1String("Free")) {
            groups.remove(message.path());
            reply = message.createReply();
        } else {
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
        }
        connection.send(reply);
        return true;
    }

    std::optional<FakeEntryGroup> committedGroup() const
    {
        for (const FakeEntryGroup& group : groups)
            if (group.committed)
                return group;
        return std::nullopt;
    }

    QMap<QString, FakeEntryGroup> groups;
    int collisions = 0;

private:
    int m_next = 0;
};

class AvahiAdvertisingTest : public ReceiverFixture {
protected:
    void SetUp() override
    {
        ReceiverFixture::SetUp();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_daemon.waitForStarted());
        ASSERT_TRUE(spinUntil([&] { return m_daemon.canReadLine(); }));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, QStringLiteral("tirn")));
        ASSERT_TRUE(m_client->isConnected());
    }

    void TearDown() override
    {
        ReceiverFixture::TearDown();
        if (m_daemonBus) {
            // The receiver frees its entry group on its way out, and nobody waits for that. A
            // call already handed to the daemon's object is answered now, before the connection
            // closes: one still queued when the object goes would be answered over a closed
            // connection. Calls that come later find no object.
            m_daemonBus->unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
            QCoreApplication::sendPostedEvents(&avahi);
            m_daemonBus.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-avahi"));
        }
        m_client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("tirn"));
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    void startFakeDaemon()
    {
        m_daemonBus =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, QStringLiteral("fake-avahi")));
        ASSERT_TRUE(m_daemonBus->registerVirtualObject(QStringLiteral("/"), &avahi, QDBusConnection::SubPath));
        ASSERT_TRUE(m_daemonBus->registerService(QStringLiteral("org.freedesktop.Avahi")));
    }

    PhoneLinkReceiver& makeAnnounced()
    {
        receiver = std::make_unique<PhoneLinkReceiver>(SettingsSuite::standard(), *keychain,
                                                       std::make_unique<AvahiServiceAdvertiser>(*m_client),
                                                       PhoneLinkReceiver::Options{});
        return *receiver;
    }

    FakeAvahi avahi;

private:
    QProcess m_daemon;
    QString m_address;
    std::unique_ptr<QDBusConnection> m_client;
    std::unique_ptr<QDBusConnection> m_daemonBus;
};

} // namespace

TEST_F(AvahiAdvertisingTest, AnnouncesTheRealPortAndWithdrawsWhenSwitchedOff)
{
    startFakeDaemon();
    PhoneLinkReceiver& r = makeAnnounced();
    r.startListener();
    ASSERT_TRUE(spinUntil([&] { return avahi.committedGroup().has_value(); }));
    const FakeEntryGroup group = *avahi.committedGroup();
    EXPECT_EQ(group.type, QStringLiteral("_tirn-helper._tcp"));
    EXPECT_EQ(group.name, QStringLiteral("Tirn Helper — ") + r.helperName());
    EXPECT_EQ(group.domain, QString());
    EXPECT_EQ(group.port, r.listeningPort());
    EXPECT_EQ(group.txt, (QMap<QString, QString>{{"v", "1"}, {"name", r.helperName()}, {"id", r.helperID()}}));

    r.setEnabled(false);
    EXPECT_TRUE(spinUntil([&] { return avahi.groups.isEmpty(); }));
}

TEST_F(AvahiAdvertisingTest, NameCollisionTakesTheDaemonsAlternative)
{
    startFakeDaemon();
    avahi.collisions = 1;
    PhoneLinkReceiver& r = makeAnnounced();
    r.startListener();
    ASSERT_TRUE(spinUntil([&] { return avahi.committedGroup().has_value(); }));
    EXPECT_EQ(avahi.committedGroup()->name, QStringLiteral("Tirn Helper — ") + r.helperName() + QStringLiteral(" #2"));
    EXPECT_TRUE(systemLines.filter(QStringLiteral("annonce impossible")).isEmpty());
}

TEST_F(AvahiAdvertisingTest, WithoutAvahiOneLineAndTheListenerStays)
{
    PhoneLinkReceiver& r = makeAnnounced();
    r.startListener();
    EXPECT_TRUE(
        spinUntil([&] { return !systemLines.filter(QStringLiteral("TirnHelper: annonce impossible — ")).isEmpty(); }));
    spinFor(300ms);
    EXPECT_EQ(systemLines.filter(QStringLiteral("TirnHelper: annonce impossible — ")).size(), 1);
    EXPECT_TRUE(r.isRunning());
    const Exchange e = send(r.listeningPort(), QJsonObject{{"type", "ping"}});
    ASSERT_TRUE(e.reply);
    EXPECT_EQ(e.reply->value("type").toString(), QStringLiteral("pong"));
}
