// A browser's accessibility tree, played on the session bus by a connection of this process.
#include "platform/linux/AtspiBrowserAddress.h"

#include "support/Await.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFuture>
#include <QHash>
#include <QtConcurrent>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// A reference to an accessible object as it travels on D-Bus: the bus name of its owner, then its
// path there. Both stream operators must keep this field order, since the order makes up the wire
// signature.
struct AccessibleRef {
    QString service;
    QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& arg, const AccessibleRef& ref)
{
    arg.beginStructure();
    arg << ref.service << ref.path;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, AccessibleRef& ref)
{
    arg.beginStructure();
    arg >> ref.service >> ref.path;
    arg.endStructure();
    return arg;
}

// One node of the played tree. States are kept as plain state numbers and become bits only when
// GetState is answered.
struct FakeNode {
    uint role = 0;
    QList<uint> states;
    QStringList children; // object paths on the same connection
    QHash<QString, QString> documentAttributes;
};

// Role and state numbers as AT-SPI sends them on the bus. A state must stay below 64 to fit the
// two words GetState answers with.
constexpr uint kFrame = 23;
constexpr uint kDocumentWeb = 95;
constexpr uint kPanel = 39;
constexpr uint kActive = 1;
constexpr uint kShowing = 25;

// Answers every path below the one it is registered on, by looking the path up in nodes. Calls are
// told apart by member name alone, whatever their interface. Tests change nodes between reads to
// play another situation.
class FakeAccessibilityTree : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString path = message.path();
        const QString member = message.member();
        QDBusMessage reply;
        if (!nodes.contains(path)) {
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), path);
        } else if (member == QLatin1String("GetChildren")) {
            QList<AccessibleRef> refs;
            for (const QString& child : nodes.value(path).children)
                refs.append({service, QDBusObjectPath(child)});
            reply = message.createReply(QVariant::fromValue(refs));
        } else if (member == QLatin1String("GetRole")) {
            reply = message.createReply(QVariant::fromValue(nodes.value(path).role));
        } else if (member == QLatin1String("GetState")) {
            // State s is bit s % 32 of word s / 32. For an active, showing window, states 1 and 25
            // both land in the first word: 0x2 | 0x2000000 = 0x2000002.
            QList<uint> words{0, 0};
            for (const uint s : nodes.value(path).states)
                words[int(s / 32)] |= 1u << (s % 32);
            reply = message.createReply(QVariant::fromValue(words));
        } else if (member == QLatin1String("GetAttributeValue")) {
            // An attribute the node lacks gives an empty string, not an error.
            reply = message.createReply(
                nodes.value(path).documentAttributes.value(message.arguments().value(0).toString()));
        } else {
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
        }
        QDBusConnection(connection).send(reply);
        // True tells Qt that the call was dealt with, which holds for the error replies too, since
        // they have already been sent.
        return true;
    }

    // Goes into every child reference, so it must be set before the first GetChildren call.
    QString service;
    QHash<QString, FakeNode> nodes;
};

// Runs the reader on another thread while this one keeps turning its event loop. The played tree
// answers from this thread, so calling the reader here directly would leave it waiting for replies
// that nobody sends.
std::optional<QString> readAddress(qint64 pid)
{
    QFuture<std::optional<QString>> future =
        QtConcurrent::run([pid] { return AtspiBrowserAddress::frontTabAddress(pid); });
    EXPECT_TRUE(test::spinUntil([&] { return future.isFinished(); }, 20s));
    return future.result();
}

class AtspiBrowserAddressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt can marshal a custom type only once it is registered, and the list needs its own
        // registration beside the element's.
        qDBusRegisterMetaType<AccessibleRef>();
        qDBusRegisterMetaType<QList<AccessibleRef>>();
        ASSERT_TRUE(bus.isConnected());
        tree.service = bus.baseService();
        ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/"), &tree, QDBusConnection::SubPath));
        // Leads the reader to the session bus, where this connection takes the registry's name on
        // the next line, and not to the desktop's own accessibility bus.
        qputenv("AT_SPI_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS"));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.a11y.atspi.Registry")));
        // All nodes are served by this one connection, so every application in the tree belongs to
        // the test process.
        tree.nodes.insert(QStringLiteral("/org/a11y/atspi/accessible/root"),
                          {0, {}, {QStringLiteral("/other"), QStringLiteral("/app")}, {}});
        tree.nodes.insert(QStringLiteral("/other"), {0, {}, {}, {}});
        tree.nodes.insert(QStringLiteral("/app"), {0, {}, {QStringLiteral("/frame1"), QStringLiteral("/frame2")}, {}});
        // A background window first, the active one second; each with one document.
        tree.nodes.insert(QStringLiteral("/frame1"), {kFrame, {kShowing}, {QStringLiteral("/panel1")}, {}});
        tree.nodes.insert(QStringLiteral("/panel1"), {kPanel, {kShowing}, {QStringLiteral("/doc1")}, {}});
        tree.nodes.insert(QStringLiteral("/doc1"),
                          {kDocumentWeb,
                           {kShowing},
                           {},
                           {{QStringLiteral("DocURL"), QStringLiteral("https://background.example/")}}});
        tree.nodes.insert(QStringLiteral("/frame2"), {kFrame, {kActive, kShowing}, {QStringLiteral("/panel2")}, {}});
        tree.nodes.insert(QStringLiteral("/panel2"),
                          {kPanel, {kShowing}, {QStringLiteral("/hiddenTab"), QStringLiteral("/doc2")}, {}});
        // Placed before the visible document and without the showing state: a reader that took the
        // first document it met would return this address.
        tree.nodes.insert(
            QStringLiteral("/hiddenTab"),
            {kDocumentWeb, {}, {}, {{QStringLiteral("DocURL"), QStringLiteral("https://hidden.example/")}}});
        tree.nodes.insert(QStringLiteral("/doc2"),
                          {kDocumentWeb,
                           {kShowing},
                           {},
                           {{QStringLiteral("DocURL"), QStringLiteral("https://WWW.Example.com/Docs/")}}});
    }

    // Qt keeps connections by name for the whole process. Dropping this one lets a later SetUp
    // open a fresh one under the same name.
    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("fake-atspi")); }

    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-atspi"));
    FakeAccessibilityTree tree;
};

} // namespace

TEST_F(AtspiBrowserAddressTest, TheActiveWindowsShowingDocumentGivesTheAddress)
{
    const qint64 pid = QCoreApplication::applicationPid();
    // The way leads past /frame1, which is not active, into /frame2 and past the hidden tab to
    // /doc2. The host comes back in lower case, while the path keeps its capital in /Docs/.
    EXPECT_EQ(readAddress(pid), QStringLiteral("https://www.example.com/Docs/"));

    // Another process: its windows are not ours to read.
    EXPECT_FALSE(readAddress(pid + 100000));

    // An address that is no web address is never taken.
    tree.nodes[QStringLiteral("/doc2")].documentAttributes = {
        {QStringLiteral("DocURL"), QStringLiteral("file:///etc/passwd")}};
    // The background document is emptied as well; otherwise the search of the other windows could
    // supply its address and hide the refusal of the file one.
    tree.nodes[QStringLiteral("/doc1")].documentAttributes.clear();
    EXPECT_FALSE(readAddress(pid));

    // Without an active window showing a document, the other windows are searched.
    tree.nodes[QStringLiteral("/doc1")].documentAttributes = {
        {QStringLiteral("URI"), QStringLiteral("http://background.example/a")}};
    // /doc2 still holds the file address, so the answer has to come from the background window.
    // There the address stands under URI instead of DocURL, and plain http is accepted.
    EXPECT_EQ(readAddress(pid), QStringLiteral("http://background.example/a"));
}

TEST(AtspiBrowserAddressNoBusTest, NoAccessibilityBusGivesNoAddress)
{
    // No socket exists at this path, so connecting fails. With no tree to answer from this thread,
    // the reader can be called directly. The variable stays set afterwards, but the fixture's
    // SetUp writes its own value.
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/tirn-atspi");
    EXPECT_FALSE(AtspiBrowserAddress::frontTabAddress(QCoreApplication::applicationPid()));
    EXPECT_FALSE(AtspiBrowserAddress::frontTabAddress(0));
}

} // namespace tirn
