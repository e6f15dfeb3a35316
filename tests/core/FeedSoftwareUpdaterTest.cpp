/*
 * Checks how FeedSoftwareUpdater turns a signed feed into a verdict, with a real HttpSession
 * talking to a local fake server. A JSON payload is signed with a throwaway Ed25519 key, wrapped
 * with its signature by feed() and served at /feed.json. The fixture hands the matching public key
 * to its updater, so a test makes a feed fail by signing with another key or by altering the
 * payload. Verdicts are awaited from check(), while the tests about start() and the signals go
 * through checkForUpdates().
 */
#include "core/FeedSoftwareUpdater.h"

#include "core/HttpSession.h"
#include "core/UpdateFeed.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace tirn {

namespace {

// A signing key made for the test, as the release machinery holds the real one.
struct TestKey {
    // Empty at first but already tied to the OpenSSL deleter; the constructor fills it, and the
    // key is freed with the struct.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};

    TestKey()
    {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        &EVP_PKEY_CTX_free);
        // Must be null: OpenSSL then allocates the key itself, and reset() below takes over its
        // ownership.
        EVP_PKEY* made = nullptr;
        EXPECT_EQ(EVP_PKEY_keygen_init(ctx.get()), 1);
        EXPECT_EQ(EVP_PKEY_keygen(ctx.get(), &made), 1);
        key.reset(made);
    }

    QByteArray publicKey() const
    {
        // A raw Ed25519 public key is 32 bytes. OpenSSL reads `size` as the room available and
        // writes back the length it stored.
        QByteArray raw(32, '\0');
        size_t size = 32;
        EXPECT_EQ(EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &size), 1);
        return raw;
    }

    QByteArray sign(const QByteArray& message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // The digest argument stays null because Ed25519 does its own hashing, and OpenSSL refuses
        // a separate digest for it.
        EXPECT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()), 1);
        QByteArray signature(64, '\0');
        size_t size = 64;
        // The message is signed in a single call, since this Ed25519 scheme does not support
        // feeding it in pieces. The result is 64 bytes, exactly the size of the buffer.
        EXPECT_EQ(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                                 reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size())),
                  1);
        return signature;
    }
};

// Base64 lets raw bytes travel in JSON strings. The pair is not checked here, so tests can pass a
// signature that does not belong to the payload; a valid one is made over the payload bytes before
// encoding.
QByteArray feed(const QByteArray& payload, const QByteArray& signature)
{
    QJsonObject o;
    o[QStringLiteral("payload")] = QString::fromLatin1(payload.toBase64());
    o[QStringLiteral("signature")] = QString::fromLatin1(signature.toBase64());
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray payload(const char* version, const char* url = "https://tirn.example/releases/2.0")
{
    QJsonObject o;
    o[QStringLiteral("version")] = QString::fromUtf8(version);
    o[QStringLiteral("url")] = QString::fromUtf8(url);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The updater is declared last so that it is destroyed first, before the session it was built with
// and the server it calls.
struct Fixture {
    TestKey key;
    test::FakeHttpServer server;
    HttpSession session{HttpSession::Config{}};
    std::unique_ptr<FeedSoftwareUpdater> updater;

    explicit Fixture(bool withFeed = true)
    {
        // An empty URL stands for an installation without a feed. The installed version is 1.4.0
        // in either case.
        const QUrl url = withFeed ? QUrl(server.baseUrl() + QStringLiteral("/feed.json")) : QUrl();
        updater = std::make_unique<FeedSoftwareUpdater>(session, url, key.publicKey(), QStringLiteral("1.4.0"));
    }
    void serve(const QByteArray& body, int status = 200) { server.reply("/feed.json", status, body.toStdString()); }
};

} // namespace

TEST(FeedSoftwareUpdater, SignedNewerVersionIsAnnounced)
{
    Fixture f;
    // 1.10.0 is newer than 1.4.0 only when the parts compare as numbers; as text it would sort
    // before.
    const QByteArray p = payload("1.10.0");
    f.serve(feed(p, f.key.sign(p)));
    const UpdateCheckResult result = test::await(f.updater->check());
    EXPECT_EQ(result.kind, UpdateCheckResult::Kind::updateAvailable);
    EXPECT_EQ(result.availableVersion, QStringLiteral("1.10.0"));
    EXPECT_EQ(result.currentVersion, QStringLiteral("1.4.0"));
    ASSERT_TRUE(result.pageUrl.has_value());
    EXPECT_EQ(result.pageUrl->toString(), QStringLiteral("https://tirn.example/releases/2.0"));
    EXPECT_TRUE(result.message().contains(QStringLiteral("1.10.0")));
    EXPECT_EQ(f.server.requestCount(), 1u);
}

TEST(FeedSoftwareUpdater, SameOrOlderVersionIsUpToDate)
{
    // Missing parts count as zero, so 1.4 equals 1.4.0, and 1.3.9 is older. All three are properly
    // signed, so the verdict rests on the comparison alone.
    for (const char* version : {"1.4", "1.4.0", "1.3.9"}) {
        Fixture f;
        const QByteArray p = payload(version);
        f.serve(feed(p, f.key.sign(p)));
        EXPECT_EQ(test::await(f.updater->check()).kind, UpdateCheckResult::Kind::upToDate) << version;
    }
}

TEST(FeedSoftwareUpdater, FeedThatDoesNotVerifyIsIgnored)
{
    TestKey other;
    const QByteArray newer = payload("9.0");
    struct Case {
        const char* name;
        QByteArray body;
    };
    Fixture f;
    QByteArray tampered = newer;
    // Swapping one digit keeps the JSON valid, so the signature is what gives the change away.
    tampered.replace("9.0", "9.1");
    const QList<Case> cases = {
        {"signed by another key", feed(newer, other.sign(newer))},
        {"payload changed after signing", feed(tampered, f.key.sign(newer))},
        {"no signature", QJsonDocument(QJsonObject{{"payload", QString::fromLatin1(newer.toBase64())}}).toJson()},
        {"plain payload", newer},
        {"not JSON", QByteArray("<html>")},
    };
    for (const Case& c : cases) {
        f.serve(c.body);
        const UpdateCheckResult result = test::await(f.updater->check());
        EXPECT_EQ(result.kind, UpdateCheckResult::Kind::failed) << c.name;
        // The version named in a rejected payload must not show up in the result.
        EXPECT_TRUE(result.availableVersion.isEmpty()) << c.name;
    }
    // Without a public key nothing verifies.
    FeedSoftwareUpdater keyless(f.session, QUrl(f.server.baseUrl() + QStringLiteral("/feed.json")), QByteArray(),
                                QStringLiteral("1.4.0"));
    // Correctly signed with the fixture's key, so the empty public key is what makes this check
    // fail.
    f.serve(feed(newer, f.key.sign(newer)));
    EXPECT_EQ(test::await(keyless.check()).kind, UpdateCheckResult::Kind::failed);
}

TEST(FeedSoftwareUpdater, ServerErrorsAndPlainAddressesAreHandled)
{
    Fixture f;
    f.serve("{}", 500);
    EXPECT_EQ(test::await(f.updater->check()).kind, UpdateCheckResult::Kind::failed);

    // This feed verifies and is newer, so the update is still announced; just its http page
    // address is left out.
    const QByteArray p = payload("2.0", "http://tirn.example/plain");
    f.serve(feed(p, f.key.sign(p)));
    const UpdateCheckResult result = test::await(f.updater->check());
    EXPECT_EQ(result.kind, UpdateCheckResult::Kind::updateAvailable);
    EXPECT_FALSE(result.pageUrl.has_value()); // only https pages are offered
}

TEST(FeedSoftwareUpdater, WithoutAFeedUpdatesComeFromThePackageManager)
{
    Fixture f(false);
    f.updater->start();
    QList<UpdateCheckResult> finished;
    QObject::connect(f.updater.get(), &SoftwareUpdater::updateCheckFinished,
                     [&](const UpdateCheckResult& r) { finished << r; });
    f.updater->checkForUpdates();
    // The result comes by signal, so the event loop is run until it has arrived.
    ASSERT_TRUE(test::spinUntil([&] { return finished.size() == 1; }));
    const UpdateCheckResult result = finished.first();
    EXPECT_EQ(result.kind, UpdateCheckResult::Kind::managedBySystem);
    EXPECT_TRUE(result.message().contains(QStringLiteral("gestionnaire de paquets")));
    // Without a feed address the answer is given with no request at all.
    EXPECT_EQ(f.server.requestCount(), 0u);
    EXPECT_TRUE(f.updater->canCheckForUpdates());
}

TEST(FeedSoftwareUpdater, NoCheckCanStartBeforeStartOrWhileOneRuns)
{
    Fixture f;
    const QByteArray p = payload("2.0");
    f.serve(feed(p, f.key.sign(p)));
    EXPECT_FALSE(f.updater->canCheckForUpdates());
    f.updater->checkForUpdates();
    // Runs the event loop for a while, so that a request started too early would have time to
    // reach the server and be counted.
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(f.server.requestCount(), 0u);

    QList<bool> flags;
    QObject::connect(f.updater.get(), &SoftwareUpdater::canCheckForUpdatesChanged, [&](bool b) { flags << b; });
    QList<UpdateCheckResult> finished;
    QObject::connect(f.updater.get(), &SoftwareUpdater::updateCheckFinished,
                     [&](const UpdateCheckResult& r) { finished << r; });
    f.updater->start();
    f.updater->checkForUpdates();
    EXPECT_FALSE(f.updater->canCheckForUpdates());
    f.updater->checkForUpdates(); // ignored while the first runs
    ASSERT_TRUE(test::spinUntil([&] { return finished.size() == 1; }));
    EXPECT_TRUE(f.updater->canCheckForUpdates());
    // start() turns the flag on, the running check turns it off and its end turns it on again. The
    // ignored second call adds no change.
    EXPECT_EQ(flags, (QList<bool>{true, false, true}));
    EXPECT_EQ(f.server.requestCount(), 1u);
}

TEST(UpdateFeed, ComparesDottedVersions)
{
    // The sign of the result gives the order. Parts compare as numbers, so 10 comes after 9 here
    // and after 2 below.
    EXPECT_GT(UpdateFeed::compareVersions(QStringLiteral("1.10"), QStringLiteral("1.9")), 0);
    EXPECT_EQ(UpdateFeed::compareVersions(QStringLiteral("1.2"), QStringLiteral("1.2.0")), 0);
    EXPECT_LT(UpdateFeed::compareVersions(QStringLiteral("0.1.0"), QStringLiteral("0.1.1")), 0);
    EXPECT_LT(UpdateFeed::compareVersions(QStringLiteral("2"), QStringLiteral("10")), 0);
}

} // namespace tirn
