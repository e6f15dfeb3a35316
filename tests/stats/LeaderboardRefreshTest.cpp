/*
 * Runs whole refreshes of the leaderboard against a fake server and checks what was sent, what the
 * manager shows and what was stored. Most tests follow one path: dictate words or seed rows, build
 * the manager, refresh, then compare the manager's state with the requests the server recorded.
 * The failure tests make the server, the keyring, the store or the address unusable and check the
 * message, the number of attempts and that no wrong record is published. Retry waits and user
 * messages are also checked directly, without a server.
 */
#include "stats/LeaderboardFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

using LeaderboardRefreshTest = LeaderboardFixture;

// Expected for an unreadable store, for a server that stays unavailable and for a busy zone;
// kKeyring is expected for a locked keyring and for a refused writer.
const QString kUnavailable = QStringLiteral("Classement indisponible pour l'instant — réessaie plus tard.");
const QString kKeyring = QStringLiteral("Déverrouille le trousseau de ta session pour participer au classement.");

// Copies out the recorded requests with the given method, in the order in which the server lists
// them.
std::vector<FakeHttpServer::Recorded> requestsOf(const FakeLeaderboardServer& server, const std::string& method)
{
    std::vector<FakeHttpServer::Recorded> found;
    for (const auto& r : server.http.requests())
        if (r.method == method)
            found.push_back(r);
    return found;
}

} // namespace

// The own total is 60 + 40 = 100 words. The 42 records with 150 words are ahead, the 3 tied at 100
// are not counted, so the rank is 42 + 1 = 43.
TEST_F(LeaderboardRefreshTest, RankCountsOnlyTheRecordsWithMoreWordsAndTheSaveCarriesTheSecretInAHeader)
{
    dictate(60);
    dictate(40);
    server.putMany("ahead", 42, 150);
    server.putMany("tied", 3, 100);
    server.putMany("behind", 5, 10);
    makeManager();
    refresh();

    const auto me = storedIdentity();
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ(manager->myWords(), 100);
    EXPECT_EQ(manager->myRank(), 43);
    EXPECT_FALSE(manager->myRankIsCapped());
    EXPECT_EQ(manager->rankText(), QStringLiteral("#43"));
    EXPECT_FALSE(manager->errorMessage());
    // The server now holds 42 + 3 + 5 + 1 = 51 records and one page of 50 is kept. With 42 records
    // ahead and 3 tied, the own row is 46th at worst, so it is always on that page.
    EXPECT_EQ(manager->entries().size(), 50);
    ASSERT_TRUE(manager->indexOfOwnEntry().has_value());
    EXPECT_EQ(manager->entries()[*manager->indexOfOwnEntry()].id, me->recordName());
    // The rank also goes into the stats snapshot, which SetUp cleared, so the value can only come
    // from this refresh.
    EXPECT_EQ(StatsSnapshot::load().worldRank, 43);
    EXPECT_EQ(StatsSnapshot::load().worldRankIsCapped, false);

    const auto puts = requestsOf(server, "PUT");
    // A single write per refresh, and the body checks below read its first and only element.
    ASSERT_EQ(puts.size(), 1u);
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(puts[0].body)).object();
    EXPECT_EQ(body.value("mots").toInteger(), 100);
    EXPECT_TRUE(body.value("pseudo").isString());
    EXPECT_TRUE(QDateTime::fromString(body.value("majLe").toString(), Qt::ISODateWithMs).isValid());
    // The server gets the same secret that the keyring holds, as a header beside the body.
    EXPECT_EQ(puts[0].header("x-leaderboard-secret"), me->secret.toStdString());
    const auto row = server.row(name(*me));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->words, 100);
    // The secret is in no address and no log line.
    for (const auto& r : server.http.requests())
        EXPECT_EQ((r.path + "?" + r.query).find(me->secret.toStdString()), std::string::npos);
    EXPECT_FALSE(log().contains(QString::fromLatin1(me->secret)));
}

// Ten thousand records ahead give 10000 + 1 = 10001. At that point the count is taken as a lower
// bound, which the flag and the plus sign in the text both say.
TEST_F(LeaderboardRefreshTest, TenThousandRecordsAheadGiveACappedRank)
{
    dictate(5);
    server.putMany("ahead", 10000, 20);
    makeManager();
    refresh();
    EXPECT_EQ(manager->myRank(), 10001);
    EXPECT_TRUE(manager->myRankIsCapped());
    EXPECT_EQ(manager->rankText(), QStringLiteral("#10001+"));
    EXPECT_EQ(StatsSnapshot::load().worldRankIsCapped, true);
    // The list stops growing at 500 rows (plus the page that passed it) without the own row.
    EXPECT_EQ(manager->entries().size(), 500);
}

// A participant without words still gets an identity and a record with 0 words, but the query that
// counts records above a total is not sent at all, and the rank stays empty instead of being last.
TEST_F(LeaderboardRefreshTest, NoWordsPublishesZeroWithoutARank)
{
    server.putMany("ahead", 3, 20);
    makeManager();
    refresh();
    const auto me = storedIdentity();
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ(server.row(name(*me))->words, 0);
    EXPECT_FALSE(manager->myRank().has_value());
    EXPECT_EQ(manager->rankText(), QStringLiteral("—"));
    for (const auto& r : server.http.requests())
        EXPECT_EQ(r.query.find("motsAbove"), std::string::npos);
}

// The order of choice is the setting, then the name on the own record, then a counted name. The
// number is the count of records plus one: 41 others give 42, and so do 40 others plus an own
// record without a name. A name from the setting is kept as typed, spaces included.
TEST_F(LeaderboardRefreshTest, PseudonymComesFromTheSettingTheOwnRecordOrTheParticipantCount)
{
    struct Case {
        const char* label;
        std::optional<QString> setting;
        std::optional<std::string> serverPseudo; // the own record on the server, when set
        QString expected;
    };
    const Case cases[] = {
        {"own server record", QString(), std::string("Zed"), QStringLiteral("Zed")},
        {"no record: counted", std::nullopt, std::nullopt, QStringLiteral("Utilisateur 42")},
        {"empty server pseudo: counted", QString(), std::string(), QStringLiteral("Utilisateur 42")},
        {"setting wins", QStringLiteral(" Moi "), std::string("Zed"), QStringLiteral(" Moi ")},
    };
    for (const Case& c : cases) {
        SharedDefaults::setString(c.setting, SharedDefaultsKey::leaderboardPseudo);
        // Each case gets its own keyring, server and database, so no identity or record of the
        // case before can be found. They are replaced before makeManager, which builds the new
        // manager on them.
        m_secrets = std::make_shared<FakeSecretStore>();
        m_keychain = std::make_unique<KeychainManager>(m_secrets);
        FakeLeaderboardServer fresh;
        m_database = std::make_unique<HttpLeaderboardDatabase>(*m_session, QUrl(fresh.baseUrl()));
        const LeaderboardIdentity me = seedIdentity();
        // One fewer stranger when the own record is added below, so that both counted cases start
        // from 41 records.
        fresh.putMany("other", c.serverPseudo ? 40 : 41, 10);
        if (c.serverPseudo)
            fresh.put(name(me), *c.serverPseudo, 3, me.secret.toStdString());
        makeManager();
        refresh();
        EXPECT_EQ(SharedDefaults::string(SharedDefaultsKey::leaderboardPseudo), c.expected) << c.label;
        ASSERT_TRUE(fresh.row(name(me)).has_value()) << c.label;
        EXPECT_EQ(fresh.row(name(me))->pseudo, c.expected.toStdString()) << c.label;
        // The case's server is destroyed at the end of this pass, so its pooled connections are
        // closed here and not left for TearDown.
        closeConnections();
    }
}

// A failed fetch must not be taken for a missing record, or the counted name would replace "Zed".
// The second attempt reads the record, keeps its name in the setting and on the server, and raises
// its words from 3 to 8.
TEST_F(LeaderboardRefreshTest, AnOwnRecordThatCouldNotBeReadIsNeverRenamed)
{
    const LeaderboardIdentity me = seedIdentity();
    server.put(name(me), "Zed", 3, me.secret.toStdString());
    // Only the first request (the own record's fetch) fails.
    server.failEverything(503, "0.1", 1);
    dictate(8);
    makeManager();
    refresh();
    EXPECT_EQ(SharedDefaults::string(SharedDefaultsKey::leaderboardPseudo), QStringLiteral("Zed"));
    EXPECT_EQ(server.row(name(me))->pseudo, "Zed");
    EXPECT_EQ(server.row(name(me))->words, 8);
    EXPECT_TRUE(log().contains(QStringLiteral("tentative 1")));
    EXPECT_FALSE(log().contains(QStringLiteral("tentative 2")));
}

// A store that fails to open must not look like an empty one, which would publish 0 words over a
// real total. The refresh stops before its first request.
TEST_F(LeaderboardRefreshTest, AStoreThatCannotBeReadPublishesNothing)
{
    makeManager();
    std::vector<StoreConfiguration> unreadable{StoreConfiguration{
        QStringLiteral("gone"), QStringLiteral("/nonexistent/folder/gone.store"), {&Transcription::recordType()}, {}}};
    await(manager->refreshStep(unreadable));
    EXPECT_EQ(server.http.requestCount(), 0u);
    EXPECT_EQ(manager->errorMessage(), kUnavailable);
    EXPECT_FALSE(manager->isLoading());
}

// No hint comes with the 503, so the built-in waits apply: 0.8 seconds after the first attempt and
// 2.4 after the second. The third failure ends the refresh with the message.
TEST_F(LeaderboardRefreshTest, AServerThatStaysUnavailableIsTriedThreeTimesWithGrowingWaits)
{
    server.failEverything(503);
    makeManager();
    refresh();

    std::vector<std::chrono::steady_clock::time_point> attempts;
    // Only requests for this path are timed, one for each attempt, so the gaps between them are
    // the waits plus the time of the request itself. The tolerances below leave room for that.
    for (const auto& t : server.timeline())
        if (t.path == "/v1/record")
            attempts.push_back(t.at);
    ASSERT_EQ(attempts.size(), 3u);
    const auto first = std::chrono::duration<double>(attempts[1] - attempts[0]).count();
    const auto second = std::chrono::duration<double>(attempts[2] - attempts[1]).count();
    EXPECT_NEAR(first, 0.8, 0.3);
    EXPECT_NEAR(second, 2.4, 0.4);
    const QString text = log();
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(text.contains(QStringLiteral("APP classement (tentative %1): code 6").arg(i))) << i;
    EXPECT_FALSE(text.contains(QStringLiteral("tentative 4")));
    EXPECT_EQ(manager->errorMessage(), kUnavailable);
    EXPECT_FALSE(manager->isLoading());
}

// The error message is for an empty list only: with a row already to show, the failure passes
// silently and the row stays. The cache is saved before the manager is made, so the refresh starts
// with it.
TEST_F(LeaderboardRefreshTest, AFailureWithAListOnScreenShowsNoMessage)
{
    LeaderboardCachedSnapshot cached;
    cached.entries = {{QStringLiteral("someone"), QStringLiteral("Ana"), 12}};
    cached.savedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    cached.save(SharedDefaults::store());
    server.failEverything(429, "0.1");
    makeManager();
    refresh();
    EXPECT_FALSE(manager->errorMessage().has_value());
    EXPECT_EQ(manager->entries().size(), 1);
    EXPECT_EQ(manager->entries()[0].pseudo, QStringLiteral("Ana"));
}

// A refusal is final on the first attempt, so the server sees one request in total and the user is
// pointed to the keyring.
TEST_F(LeaderboardRefreshTest, RefusedWriterIsNotRetried)
{
    server.failEverything(401);
    makeManager();
    refresh();
    EXPECT_EQ(server.http.requestCount(), 1u);
    EXPECT_EQ(manager->errorMessage(), kKeyring);
    EXPECT_TRUE(log().contains(QStringLiteral("tentative 1")));
    EXPECT_FALSE(log().contains(QStringLiteral("tentative 2")));
}

TEST_F(LeaderboardRefreshTest, ALockedKeyringMakesNoIdentityAndSendsNothing)
{
    m_secrets->setFailure(secret_status::locked);
    makeManager();
    refresh();
    // The failure is lifted before the items are counted, so the zero below cannot be put down to
    // the lock.
    m_secrets->setFailure(secret_status::success);
    EXPECT_EQ(m_secrets->itemCount(), 0);
    EXPECT_EQ(server.http.requestCount(), 0u);
    EXPECT_EQ(manager->errorMessage(), kKeyring);
}

// An empty address stops both the refresh and the removal before the keyring or the network is
// touched. The removal reports through a message of its own and leaves the opt-out unset, since
// nothing was removed.
TEST_F(LeaderboardRefreshTest, WithoutAnAddressNothingIsSentAndNoIdentityIsMade)
{
    dictate(10);
    m_database = std::make_unique<HttpLeaderboardDatabase>(*m_session, QUrl());
    makeManager();
    refresh();
    EXPECT_EQ(manager->errorMessage(), QStringLiteral("Le classement n'est pas disponible dans cette version."));
    EXPECT_FALSE(manager->isLoading());
    EXPECT_FALSE(await(manager->removeMyEntry()));
    EXPECT_EQ(manager->removalErrorMessage(), QStringLiteral("Le classement n'est pas disponible dans cette version."));
    EXPECT_EQ(server.http.requestCount(), 0u);
    EXPECT_EQ(m_secrets->itemCount(), 0);
    EXPECT_FALSE(SharedDefaults::boolean(SharedDefaultsKey::leaderboardOptOut).has_value());
}

// The own record, with 1000 words, leads the first page of 50. Three of the other rows on it fail,
// which leaves 47, fewer than the 50 cached, so the page is turned down.
TEST_F(LeaderboardRefreshTest, APartialFirstPageNeverShortensTheList)
{
    dictate(1000);
    server.putMany("r", 60, 50);
    for (int i = 0; i < 3; ++i)
        server.setFailing("r-" + std::to_string(i));
    LeaderboardCachedSnapshot cached;
    // The ids c0 to c49 differ from the server's, so the first entry tells which list was kept.
    for (int i = 0; i < 50; ++i)
        cached.entries.append({QStringLiteral("c%1").arg(i), QStringLiteral("C"), 1});
    cached.savedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    cached.save(SharedDefaults::store());
    makeManager();
    refresh();
    // 47 readable rows do not replace 50.
    EXPECT_FALSE(manager->firstPageAccepted());
    EXPECT_EQ(manager->entries().size(), 50);
    EXPECT_EQ(manager->entries()[0].id, QStringLiteral("c0"));
    // A page that was turned down does not count as an update, so the date stays that of the
    // cache.
    EXPECT_EQ(manager->lastGoodUpdate(), cached.savedAt);
    EXPECT_TRUE(log().contains(QStringLiteral("APP classement: page partielle (3 enregistrement(s) en échec sur 50)")));
}

// Without a hint the wait is 0.8 seconds, then 2.4. A hint replaces it within limits: 30 is cut to
// 5, 0 still waits 0.8, and 1.5 is used as given even on the second attempt. The third attempt
// gives up whatever the error, some errors give up at once, and a cancellation is a kind of its
// own.
TEST_F(LeaderboardRefreshTest, RetryDecisions)
{
    using Kind = LeaderboardManager::RetryDecision::Kind;
    struct Case {
        int code;
        std::optional<double> hint;
        int attempt;
        Kind kind;
        double seconds;
    };
    const Case cases[] = {
        {LeaderboardError::networkUnavailable, std::nullopt, 1, Kind::retry, 0.8},
        {LeaderboardError::networkFailure, std::nullopt, 2, Kind::retry, 2.4},
        {LeaderboardError::serviceUnavailable, 30.0, 1, Kind::retry, 5},
        {LeaderboardError::requestRateLimited, 0.0, 1, Kind::retry, 0.8},
        {LeaderboardError::requestRateLimited, 1.5, 2, Kind::retry, 1.5},
        {LeaderboardError::serverResponseLost, std::nullopt, 3, Kind::giveUp, 0},
        {LeaderboardError::notAuthenticated, std::nullopt, 1, Kind::giveUp, 0},
        {LeaderboardError::internalError, std::nullopt, 1, Kind::giveUp, 0},
        {LeaderboardError::operationCancelled, std::nullopt, 1, Kind::cancelled, 0},
    };
    for (const Case& c : cases) {
        const auto d = LeaderboardManager::retryDelay(LeaderboardError{c.code, c.hint, {}}, c.attempt);
        EXPECT_EQ(d.kind, c.kind) << c.code << " attempt " << c.attempt;
        EXPECT_NEAR(d.seconds, c.seconds, 1e-9) << c.code << " attempt " << c.attempt;
    }
    EXPECT_EQ(LeaderboardManager::userMessage({LeaderboardError::networkUnavailable, {}, {}}),
              QStringLiteral("Pas de réseau — le classement se rechargera à la prochaine ouverture."));
    EXPECT_EQ(LeaderboardManager::userMessage({LeaderboardError::notAuthenticated, {}, {}}), kKeyring);
    EXPECT_EQ(LeaderboardManager::userMessage({LeaderboardError::zoneBusy, {}, {}}), kUnavailable);
}

// The token is cancelled before the refresh starts. That is not shown as an error but remembered,
// so that the return to the foreground can do the work.
TEST_F(LeaderboardRefreshTest, ACancelledRefreshRunsAgainWhenTheApplicationIsActive)
{
    dictate(3);
    makeManager();
    CancellationToken cancel;
    cancel.cancel();
    await(manager->refreshStep(m_container->mainContext(), cancel));
    EXPECT_TRUE(manager->needsRetryOnForeground());
    EXPECT_FALSE(manager->errorMessage().has_value());
    // Holds whether no identity was made or one was made without its record reaching the server.
    EXPECT_FALSE(storedIdentity() && server.row(name(*storedIdentity())).has_value());

    // No store is passed here, yet the 3 words get published: the manager goes back to the one the
    // cancelled refresh was given.
    await(manager->retryOnForeground());
    EXPECT_FALSE(manager->needsRetryOnForeground());
    ASSERT_TRUE(storedIdentity().has_value());
    EXPECT_EQ(server.row(name(*storedIdentity()))->words, 3);
}
