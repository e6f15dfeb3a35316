// Sealed requests of paired phones and the ping, over real loopback TCP.
#include "ReceiverFixture.h"
#include "support/FakeSecretStore.h"

#include <limits>

using namespace tirn;
using namespace tirn::test;

using RequestsTest = ReceiverFixture;

namespace {
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
constexpr qint64 kNowSeconds = 1'800'000'000;

// Builds the complete expected reply, since the tests compare whole objects: a missing or extra
// key fails. "unpaired" is the one reason that also carries paired = false.
QJsonObject error(const char* reason)
{
    QJsonObject e{{"type", "error"}, {"reason", reason}};
    if (QLatin1String(reason) == QLatin1String("unpaired"))
        e.insert("paired", false);
    return e;
}
} // namespace

TEST_F(RequestsTest, SealedRequestsThatAreRefused)
{
    // A frozen clock makes the ages exact: a request 46 s old stays 46 s old however long the
    // cases before it take.
    Clock::setOverride([] { return kNow; });
    const QString phone = newDeviceID();
    const QByteArray secret = randomBytes(32);
    PhoneLinkReceiver& r = makeWithPairedPhone(phone, secret);
    const QJsonObject fresh{{"sentAt", kNowSeconds}};

    // Starts from a valid request and replaces the payload after sealing, so that its length is
    // what is wrong with it.
    QJsonObject shortPayload = unpairRequest(phone, secret, kNowSeconds);
    shortPayload.insert("payload", QString::fromLatin1(randomBytes(15).toBase64()));
    QJsonObject noPayload = unpairRequest(phone, secret, kNowSeconds);
    noPayload.remove("payload");
    QJsonObject longID = unpairRequest(QString(200, QLatin1Char('b')), secret, kNowSeconds);
    const QString stranger = newDeviceID();

    // Each case departs from an acceptable request in one respect, and the reply shows which check
    // caught it. A wrong secret, a wrong nonce length and a missing sentAt share "badPayload". The
    // lowest 64-bit time is there for the arithmetic: 1,800,000,000 minus that value does not fit
    // in a qint64, so a plain subtraction would overflow instead of giving a large age.
    const struct {
        const char* name;
        QJsonObject request;
        QJsonObject reply;
    } cases[] = {
        {"15-byte payload", shortPayload, error("badPayload")},
        {"no payload", noPayload, error("badPayload")},
        {"other associated data", sealedRequest("unpair", phone, secret, fresh, {}, QByteArray("someone-else")),
         error("badPayload")},
        {"13-byte nonce", sealedRequest("unpair", phone, secret, fresh, randomBytes(13)), error("badPayload")},
        {"other secret", sealedRequest("unpair", phone, randomBytes(32), fresh), error("badPayload")},
        {"record without sentAt", sealedRequest("unpair", phone, secret, QJsonObject{{"when", 1}}),
         error("badPayload")},
        {"46 s old", unpairRequest(phone, secret, kNowSeconds - 46), error("stale")},
        {"46 s ahead", unpairRequest(phone, secret, kNowSeconds + 46), error("stale")},
        {"lowest 64-bit time", unpairRequest(phone, secret, std::numeric_limits<qint64>::min()), error("stale")},
        {"200-character id", longID, error("unpaired")},
        {"unknown phone", unpairRequest(stranger, secret, kNowSeconds), error("unpaired")},
        {"Ping", QJsonObject{{"type", "Ping"}, {"deviceID", phone}}, error("unknownType")},
    };
    for (const auto& c : cases) {
        const Exchange e = send(r.listeningPort(), c.request);
        // Stops the test when there is no reply, as the next line dereferences it.
        ASSERT_TRUE(e.reply) << c.name;
        EXPECT_EQ(*e.reply, c.reply) << c.name;
    }
    // None of the refused requests, several of which name this phone, may have removed it or its
    // secret.
    EXPECT_EQ(ids(r.pairedPhones()), QStringList{phone});
    EXPECT_EQ(keyringSecret(phone), secret);
}

TEST_F(RequestsTest, UnpairFortyFiveSecondsOldRemovesThePhoneEverywhere)
{
    Clock::setOverride([] { return kNow; });
    const QString phone = newDeviceID();
    const QByteArray secret = randomBytes(32);
    makeWithPairedPhone(phone, secret);
    ASSERT_EQ(ids(receiver->pairedPhones()), QStringList{phone});

    // Both edges of the accepted window: 45 is a phone whose clock runs ahead, -45 a request that
    // is 45 s old. The limit is inclusive, since 46 s either way is refused as stale in the test
    // above.
    for (qint64 offset : {45, -45}) {
        // Goes through the receiver member, not a reference kept from the start, because the end
        // of the loop body replaces the receiver.
        Exchange e = send(receiver->listeningPort(), unpairRequest(phone, secret, kNowSeconds + offset));
        ASSERT_TRUE(e.reply);
        EXPECT_EQ(*e.reply, (QJsonObject{{"type", "ok"}})) << offset;
        EXPECT_TRUE(receiver->pairedPhones().isEmpty());
        EXPECT_TRUE(storedPhones().isEmpty());
        EXPECT_TRUE(mirroredPhones().isEmpty());
        // The lists must be empty as soon as the reply is in; the keyring entry is given time to
        // disappear.
        EXPECT_TRUE(spinUntil([&] { return keyringSecret(phone).isEmpty(); }));
        EXPECT_EQ(systemLines.filter(QStringLiteral("TirnHelper: Téléphone s'est dé-jumelé depuis l'appareil → retiré"))
                      .size(),
                  1);
        // Emptied so that the next round again expects exactly one removal line, then the phone is
        // paired afresh for the other offset.
        systemLines.clear();
        makeWithPairedPhone(phone, secret);
    }
}

TEST_F(RequestsTest, ReplayedUnpairIsStale)
{
    Clock::setOverride([] { return kNow; });
    const QString phone = newDeviceID();
    const QByteArray secret = randomBytes(32);
    PhoneLinkReceiver& r = makeWithPairedPhone(phone, secret);
    // Built once and sent twice, so the second sending carries the same nonce, payload and sentAt
    // as the first.
    const QJsonObject request = unpairRequest(phone, secret, kNowSeconds);
    ASSERT_EQ(send(r.listeningPort(), request).reply->value("type").toString(), QStringLiteral("ok"));

    // Paired again (same receiver), then the captured request comes back.
    r.startPairing();
    ASSERT_EQ(pair(*r.pairingCode(), phone, secret).reply->value("type").toString(), QStringLiteral("pairOK"));
    // At 30 s the request is still inside the 45 s window, and the phone was paired again with the
    // same secret, so neither its age nor its key would have it refused. "stale" here has to come
    // from the request having been used before.
    Clock::setOverride([] { return kNow.addSecs(30); });
    const Exchange e = send(r.listeningPort(), request);
    ASSERT_TRUE(e.reply);
    EXPECT_EQ(*e.reply, error("stale"));
    EXPECT_EQ(ids(r.pairedPhones()), QStringList{phone});
}

TEST_F(RequestsTest, PingSaysWhetherThePhoneIsPairedAndLogsStrangersOnce)
{
    // Pings are plain objects with no sealed payload, so the phone's secret plays no part and need
    // not be kept.
    const QString phone = newDeviceID();
    PhoneLinkReceiver& r = makeWithPairedPhone(phone, randomBytes(32));
    const QString stranger = QStringLiteral("ABCDEFGH-stranger");

    EXPECT_EQ(send(r.listeningPort(), QJsonObject{{"type", "ping"}, {"deviceID", phone}}).reply->value("paired"), true);
    // A missing id, an overlong one and one with a line break get the same answer as a stranger,
    // but leave no line in the log. The line break matters there: written as received, it would
    // let the sender start a log line of its own.
    EXPECT_EQ(send(r.listeningPort(), QJsonObject{{"type", "ping"}}).reply->value("paired"), false);
    EXPECT_EQ(send(r.listeningPort(), QJsonObject{{"type", "ping"}, {"deviceID", QString(200, QLatin1Char('c'))}})
                  .reply->value("paired"),
              false);
    EXPECT_EQ(
        send(r.listeningPort(), QJsonObject{{"type", "ping"}, {"deviceID", "bad id\n[FAKE]"}}).reply->value("paired"),
        false);
    EXPECT_EQ(send(r.listeningPort(), QJsonObject{{"type", "ping"}, {"deviceID", stranger}}).reply->value("paired"),
              false);
    // Four pings were answered with paired = false, yet one line is expected: the one for the
    // well-formed unknown id. The line shows its first eight characters, ABCDEFGH.
    EXPECT_EQ(logLinesContaining(QStringLiteral("INCONNU")), 1);
    EXPECT_EQ(logLinesContaining(QStringLiteral(
                  "APP liaison téléphone : ping d'un appareil INCONNU (ABCDEFGH) — 1 jumelé(s) ici → il va "
                  "nous retirer")),
              1);
}

TEST_F(RequestsTest, UnreadableKeyringClosesWithoutReplyAndKeepsThePhone)
{
    auto store = std::make_shared<FakeSecretStore>();
    // Swapped before the receiver exists, so that both the pairing below and the receiver use the
    // fake store.
    keychain = std::make_unique<KeychainManager>(store);
    Clock::setOverride([] { return kNow; });
    const QString phone = newDeviceID();
    const QByteArray secret = randomBytes(32);
    PhoneLinkReceiver& r = makeWithPairedPhone(phone, secret);
    // The failure starts after the pairing, which needs a working store to save the secret.
    store->setFailure(secret_status::locked);

    const Exchange e = send(r.listeningPort(), unpairRequest(phone, secret, kNowSeconds));
    // A locked keyring says nothing about whether the phone is paired, so the receiver must not
    // answer "unpaired"; it closes the connection and keeps the phone listed.
    EXPECT_TRUE(e.closedByPeer);
    EXPECT_FALSE(e.reply);
    EXPECT_EQ(ids(r.pairedPhones()), QStringList{phone});

    // Once the store works again, a request with the same sentAt goes through: the attempt that
    // could not be checked has not used that time up.
    store->setFailure(secret_status::success);
    EXPECT_EQ(send(r.listeningPort(), unpairRequest(phone, secret, kNowSeconds)).reply->value("type").toString(),
              QStringLiteral("ok"));
}
