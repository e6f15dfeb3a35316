// Pairing over real loopback TCP, with the session's real Secret Service.
#include "ReceiverFixture.h"

using namespace tirn;
using namespace tirn::test;

using PairingTest = ReceiverFixture;

TEST_F(PairingTest, RightCodeStoresTheSecretAndListsThePhoneOnceLast)
{
    PhoneLinkReceiver& r = make();
    r.startListener();
    const QString first = newDeviceID();
    const QString other = newDeviceID();

    r.startPairing();
    const QByteArray oldSecret = randomBytes(32);
    Exchange e = pair(*r.pairingCode(), first, oldSecret, QStringLiteral("Téléphone de Léa"), QStringLiteral("iphone"));
    ASSERT_TRUE(e.reply) << "no reply";
    // Comparing the whole object also shows that the reply carries no further fields.
    EXPECT_EQ(*e.reply, (QJsonObject{{"type", "pairOK"}, {"helperID", r.helperID()}, {"helperName", r.helperName()}}));
    EXPECT_EQ(keyringSecret(first), oldSecret);
    // A successful pairing closes the window. That is why each pairing below first calls
    // startPairing and reads a new code.
    EXPECT_FALSE(r.pairingCode());
    EXPECT_FALSE(r.pairingUntil());

    r.startPairing();
    ASSERT_TRUE(pair(*r.pairingCode(), other, randomBytes(32)).reply);

    // Paired again: one entry, now at the end, with the new name, type, date and secret.
    r.startPairing();
    const QByteArray newSecret = randomBytes(32);
    e = pair(*r.pairingCode(), first, newSecret);
    ASSERT_TRUE(e.reply);
    EXPECT_EQ(e.reply->value("type").toString(), QStringLiteral("pairOK"));
    EXPECT_EQ(keyringSecret(first), newSecret);
    // The phone paired again moves behind the other one, so the list runs from the oldest pairing
    // to the latest. The settings and the mirror must hold the same order.
    EXPECT_EQ(ids(r.pairedPhones()), (QStringList{other, first}));
    EXPECT_EQ(r.pairedPhones().last().name, QStringLiteral("iPhone"));
    EXPECT_FALSE(r.pairedPhones().last().deviceType);
    EXPECT_EQ(ids(storedPhones()), (QStringList{other, first}));
    EXPECT_EQ(ids(mirroredPhones()), (QStringList{other, first}));
    // A phone without a type has the key left out, not written as null.
    EXPECT_FALSE(
        SettingsSuite::standard().data(QStringLiteral("tirn.mac.helper.phones"))->contains("\"deviceType\":null"));
    // The mirror holds the list and never a secret.
    QFile mirror(*PhoneLinkReceiver::phonesMirrorURL());
    ASSERT_TRUE(mirror.open(QIODevice::ReadOnly));
    const QByteArray mirrorBytes = mirror.readAll();
    // The search is for the Base64 form, because that is how a secret would appear in JSON text.
    EXPECT_FALSE(mirrorBytes.contains(newSecret.toBase64()));
    // Neither the group nor other users may read the mirror.
    EXPECT_EQ(mirror.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    EXPECT_EQ(logLinesContaining(QString::fromLatin1(newSecret.toBase64())), 0);
}

TEST_F(PairingTest, FourWrongCodesThenTheRightOnePair)
{
    PhoneLinkReceiver& r = make();
    r.startListener();
    r.startPairing();
    const QString code = *r.pairingCode();
    const QString phone = newDeviceID();
    for (int i = 1; i <= 4; ++i) {
        // The code is the password for the key, so a wrong one gives a key that does not open the
        // payload, and the receiver answers "badCode".
        const Exchange e = pair(wrongCode(code), phone, randomBytes(32));
        ASSERT_TRUE(e.reply);
        EXPECT_EQ(e.reply->value("reason").toString(), QStringLiteral("badCode"));
        EXPECT_EQ(r.pairTries(), i);
    }
    const Exchange e = pair(code, phone, randomBytes(32));
    ASSERT_TRUE(e.reply);
    EXPECT_EQ(e.reply->value("type").toString(), QStringLiteral("pairOK"));
    // Success resets the count, so earlier mistakes do not carry over into the next window.
    EXPECT_EQ(r.pairTries(), 0);
}

TEST_F(PairingTest, FiveWrongCodesCloseTheWindow)
{
    PhoneLinkReceiver& r = make();
    r.startListener();
    r.startPairing();
    const QString code = *r.pairingCode();
    const QString phone = newDeviceID();
    // The fifth wrong code is still answered with "badCode". The window closes with it, and only
    // the next request hears "notPairing", even with the right code.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(pair(wrongCode(code), phone, randomBytes(32)).reply->value("reason").toString(),
                  QStringLiteral("badCode"));
    EXPECT_FALSE(r.pairingCode());
    const Exchange e = pair(code, phone, randomBytes(32));
    ASSERT_TRUE(e.reply);
    EXPECT_EQ(*e.reply, (QJsonObject{{"type", "error"}, {"reason", "notPairing"}}));
    // The late request had the right code, so this confirms that a closed window stores neither
    // the secret nor the phone.
    EXPECT_TRUE(keyringSecret(phone).isEmpty());
    EXPECT_TRUE(r.pairedPhones().isEmpty());
}

TEST_F(PairingTest, WindowLastsOneHundredAndTwentySeconds)
{
    const QDateTime start = QDateTime::currentDateTimeUtc();
    QDateTime now = start;
    // The lambda holds a reference to now, so assigning to now moves the receiver's clock and the
    // test need not wait two minutes.
    Clock::setOverride([&] { return now; });
    PhoneLinkReceiver& r = make();
    r.startListener();
    const QString phone = newDeviceID();

    EXPECT_EQ(pair(QStringLiteral("123456"), phone, randomBytes(32)).reply->value("reason").toString(),
              QStringLiteral("notPairing"));
    r.startPairing();
    // The end is exclusive: at exactly 120 seconds the window is already over.
    now = start.addSecs(120);
    EXPECT_EQ(pair(*r.pairingCode(), phone, randomBytes(32)).reply->value("reason").toString(),
              QStringLiteral("notPairing"));
    // A request that comes too late is not a wrong guess and does not use up a try.
    EXPECT_EQ(r.pairTries(), 0);
    // Setting the clock back to 119.9 seconds makes the same window valid again. This works
    // because the late request did not clear the code.
    now = start.addMSecs(119900);
    EXPECT_EQ(pair(*r.pairingCode(), phone, randomBytes(32)).reply->value("type").toString(), QStringLiteral("pairOK"));
}

TEST_F(PairingTest, RefusalsAndWhetherTheyCount)
{
    PhoneLinkReceiver& r = make();
    r.startListener();
    r.startPairing();
    const QString code = *r.pairingCode();
    const QString phone = newDeviceID();
    // Derived once with the right code and reused, since each derivation runs 600000 rounds. The
    // counted refusals below are therefore not caused by a wrong code.
    const QByteArray key = pairingKey(code, phone);
    const auto sealedSecret = [&](const QByteArray& secret) {
        return sealedRequest(QStringLiteral("pair"), phone, key,
                             QJsonObject{{"secret", QString::fromLatin1(secret.toBase64())}, {"sentAt", 0}});
    };
    QJsonObject noNonce = sealedSecret(randomBytes(32));
    noNonce.remove("nonce");
    QJsonObject noID = sealedSecret(randomBytes(32));
    noID.remove("deviceID");
    // The key was derived for another identifier, but that plays no part: an identifier this long
    // is treated as missing.
    QJsonObject longID =
        sealedRequest(QStringLiteral("pair"), QString(200, QLatin1Char('a')), key,
                      QJsonObject{{"secret", QString::fromLatin1(randomBytes(32).toBase64())}, {"sentAt", 0}});
    // The tries add up from row to row, as all rows share one window. A request lacking a nonce or
    // a usable identifier costs nothing, while a bad secret or nonce length costs one try. The
    // total of 3 stays below the five that would close the window.
    const struct {
        const char* name;
        QJsonObject request;
        int triesAfter;
    } cases[] = {
        {"no nonce", noNonce, 0},
        {"no device", noID, 0},
        {"200-character id counts as none", longID, 0},
        {"31-byte secret", sealedSecret(randomBytes(31)), 1},
        {"33-byte secret", sealedSecret(randomBytes(33)), 2},
        {"13-byte nonce",
         sealedRequest(QStringLiteral("pair"), phone, key,
                       QJsonObject{{"secret", QString::fromLatin1(randomBytes(32).toBase64())}, {"sentAt", 0}},
                       randomBytes(13)),
         3},
    };
    for (const auto& c : cases) {
        const Exchange e = send(r.listeningPort(), c.request);
        ASSERT_TRUE(e.reply) << c.name;
        // Each refusal gives the same answer, so a phone cannot tell which check it failed.
        EXPECT_EQ(*e.reply, (QJsonObject{{"type", "error"}, {"reason", "badCode"}})) << c.name;
        EXPECT_EQ(r.pairTries(), c.triesAfter) << c.name;
    }
    EXPECT_TRUE(r.pairedPhones().isEmpty());
    // Asks the Secret Service itself, which shows that nothing was saved under the overlong
    // identifier.
    EXPECT_TRUE(secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("account"),
                            PhoneLinkReceiver::secretAccount(QString(200, QLatin1Char('a')))})
                    .isEmpty());
}

TEST_F(PairingTest, SwitchingOffClosesTheWindowAndPairingSwitchesOn)
{
    PhoneLinkReceiver& r = make();
    r.setEnabled(false);
    EXPECT_FALSE(r.isRunning());
    // Asking to pair while the helper is off switches it on, saves that choice and starts the
    // listener, so that a phone can connect at once.
    r.startPairing();
    EXPECT_TRUE(r.isEnabled());
    EXPECT_TRUE(r.isRunning());
    EXPECT_EQ(SettingsSuite::standard().boolean(QStringLiteral("tirn.mac.helper.enabled")), true);
    ASSERT_TRUE(r.pairingCode());
    // Read before switching off, because a stopped receiver no longer reports its port and the
    // last check needs it.
    const quint16 port = r.listeningPort();
    r.setEnabled(false);
    // Switching off ends the pairing as well: code, deadline and tries are cleared together with
    // the listener and its advertisement.
    EXPECT_FALSE(r.pairingCode());
    EXPECT_FALSE(r.pairingUntil());
    EXPECT_EQ(r.pairTries(), 0);
    EXPECT_FALSE(r.isRunning());
    EXPECT_FALSE(advertiser->active);
    EXPECT_FALSE(exchange(port, Script{{}, {}, std::chrono::milliseconds(500)}).connected);
}
