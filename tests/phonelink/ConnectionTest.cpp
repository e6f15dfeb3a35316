// How the receiver treats the byte stream of each connection, over real loopback TCP.
#include "ReceiverFixture.h"

#include <sys/socket.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

using ConnectionTest = ReceiverFixture;

namespace {
const QJsonObject kPing{{"type", "ping"}};
}

TEST_F(ConnectionTest, RequestSplitOverThreeWritesGetsOneReply)
{
    PhoneLinkReceiver& r = make();
    r.startListener();
    const QByteArray whole = frame(kPing);
    const Exchange e =
        exchange(r.listeningPort(), Script{{whole.left(2), whole.mid(2, 5), whole.mid(7)}, 100ms, 5s, 1s});
    ASSERT_TRUE(e.reply);
    EXPECT_EQ(
        *e.reply,
        (QJsonObject{{"type", "pong"}, {"helperID", r.helperID()}, {"helperName", r.helperName()}, {"paired", false}}));
    EXPECT_TRUE(e.extra.isEmpty());
}

TEST_F(ConnectionTest, TwoRequestsBackToBackGetOneReply)
{
    PhoneLinkReceiver& r = make();
    r.startListener();
    const Exchange e =
        exchange(r.listeningPort(), Script{{frame(kPing) + frame(QJsonObject{{"type", "Ping"}})}, 0ms, 5s, 1500ms});
    ASSERT_TRUE(e.reply);
    EXPECT_EQ(e.reply->value("type").toString(), QStringLiteral("pong"));
    EXPECT_TRUE(e.extra.isEmpty());
}

TEST_F(ConnectionTest, PhoneThatStopsWritingAfterHalfAFrameIsClosedWithoutReply)
{
    PhoneLinkReceiver& r = make();
    r.startListener();
    Script half{{frame(kPing).left(6)}, 0ms, 5s};
    half.halfClose = true;
    const Exchange cut = exchange(r.listeningPort(), half);
    EXPECT_TRUE(cut.closedByPeer);
    EXPECT_FALSE(cut.reply);
    EXPECT_LT(cut.closedAfterSeconds, 2.0);
}

TEST_F(ConnectionTest, PhoneThatShutsItsWriteSideAfterARequestStillGetsTheReply)
{
    PhoneLinkReceiver& r = make();
    r.startListener();
    r.startPairing();
    const QString phone = newDeviceID();
    const QByteArray secret = randomBytes(32);
    const QJsonObject pairing = sealedRequest(
        QStringLiteral("pair"), phone, pairingKey(*r.pairingCode(), phone),
        QJsonObject{{"secret", QString::fromLatin1(secret.toBase64())}, {"sentAt", qint64(Clock::nowSince1970())}});
    const struct {
        const char* name;
        QJsonObject request;
        const char* replyType;
    } cases[] = {
        {"answered at once", kPing, "pong"},
        {"answered after the keyring", pairing, "pairOK"},
    };
    for (const auto& c : cases) {
        Script halfClosed{{frame(c.request)}, 0ms, 5s, 3s};
        halfClosed.halfClose = true;
        const Exchange e = exchange(r.listeningPort(), halfClosed);
        ASSERT_TRUE(e.reply) << c.name;
        EXPECT_EQ(e.reply->value("type").toString(), QString::fromLatin1(c.replyType)) << c.name;
        EXPECT_TRUE(e.closedByPeer) << c.name << ": closed once the reply is out";
        EXPECT_LT(e.closedAfterSeconds, 2.0) << c.name;
    }
    EXPECT_EQ(keyringSecret(phone), secret);
}

TEST_F(ConnectionTest, BadLengthPrefixClosesBeforeAnyBody)
{
    PhoneLinkReceiver& r = make();
    r.startListener();
    for (quint32 length : {0u, 1048577u}) {
        const Exchange e = exchange(r.listeningPort(), Script{{prefix(length)}, 0ms, 5s});
        EXPECT_TRUE(e.closedByPeer) << length;
        EXPECT_FALSE(e.reply) << length;
        EXPECT_LT(e.closedAfterSeconds, 2.0) << length;
    }
    // A body that is not a message: closed without reply too.
    const Exchange e = exchange(r.listeningPort(), Script{{prefix(5) + "hello"}, 0ms, 5s});
    EXPECT_TRUE(e.closedByPeer);
    EXPECT_FALSE(e.reply);
}

TEST_F(ConnectionTest, SilentConnectionClosesFifteenSecondsAfterAcceptance)
{
    PhoneLinkReceiver& r = make();
    r.startListener();
    const Exchange e = exchange(r.listeningPort(), Script{{frame(kPing).left(3)}, 0ms, 20s});
    EXPECT_TRUE(e.closedByPeer);
    EXPECT_FALSE(e.reply);
    EXPECT_GE(e.closedAfterSeconds, 14.5);
    EXPECT_LT(e.closedAfterSeconds, 17.0);
}

TEST_F(ConnectionTest, SeventeenthConnectionIsClosedAtOnce)
{
    PhoneLinkReceiver& r = make();
    r.startListener();
    const quint16 port = r.listeningPort();
    std::vector<int> held;
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        held.push_back(fd);
    }
    spinFor(300ms);
    const Exchange refused = exchange(port, Script{{frame(kPing)}, 0ms, 3s});
    EXPECT_TRUE(refused.closedByPeer);
    EXPECT_FALSE(refused.reply);
    EXPECT_LT(refused.closedAfterSeconds, 1.0);

    for (int fd : held)
        ::close(fd);
    spinFor(300ms);
    EXPECT_TRUE(send(port, kPing).reply);
}

TEST_F(ConnectionTest, ListenerStaysWhenAnnouncingFails)
{
    PhoneLinkReceiver& r = make();
    r.startListener();
    Q_EMIT advertiser->failed(QStringLiteral("Avahi indisponible"));
    EXPECT_EQ(systemLines.filter(QStringLiteral("TirnHelper: annonce impossible")).size(), 1);
    EXPECT_TRUE(r.isRunning());
    EXPECT_TRUE(send(r.listeningPort(), kPing).reply);
}
