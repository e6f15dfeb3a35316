/*
 * Checks what the leaderboard keeps between two starts and what it does with it. A refresh against
 * the test server fills the manager and stores a snapshot in the shared defaults; a new manager
 * shows that snapshot before sending any request. The tests follow the stored JSON, the
 * announcement of a better rank and the rank given to the widgets, then the removal of the user's
 * own entry, including while a save is still held at the server and without a network. A snapshot
 * or identity meant to be found at start must be stored before makeManager is called.
 */
#include "base/SettingsSuite.h"
#include "stats/LeaderboardFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

using LeaderboardCacheTest = LeaderboardFixture;

const QString kCacheKey = QString::fromLatin1(LeaderboardCachedSnapshot::settingsKey);

// Reads the raw bytes so that the stored format itself is checked, not only what the snapshot
// class reads back. A missing or unreadable value gives an empty object, in which each key is
// absent.
QJsonObject storedCacheJson()
{
    const auto bytes = SharedDefaults::store().data(kCacheKey);
    return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
}

} // namespace

TEST_F(LeaderboardCacheTest, TheCacheKeepsTheFirstHundredRowsAndShowsThemAtTheNextStart)
{
    const QDateTime now(QDate(2026, 12, 1), QTime(9, 30), Qt::UTC);
    // Fixes the clock so that savedAt can be compared exactly and not within a tolerance.
    Clock::setOverride([now] { return now; });
    // A single word puts the user behind the 150 other rows, far outside the hundred that are
    // cached.
    dictate(1);
    server.putMany("ahead", 150, 40);
    makeManager();
    refresh();
    // The own row is the 151st: pages were added until it showed.
    ASSERT_EQ(manager->entries().size(), 151);
    EXPECT_EQ(manager->myRank(), 151);

    const QJsonObject json = storedCacheJson();
    EXPECT_EQ(json.value("entries").toArray().size(), 100);
    // The rank is stored on its own because the user's row, the 151st, is cut from the stored
    // entries.
    EXPECT_EQ(json.value("myRank").toInteger(), 151);
    EXPECT_EQ(json.value("myWords").toInteger(), 1);
    // The default of true makes a missing key fail as well as a wrong value.
    EXPECT_FALSE(json.value("myRankIsCapped").toBool(true));
    // savedAt counts seconds from 1 January 2001 UTC; 978307200 is the distance from the Unix
    // epoch to that date.
    EXPECT_DOUBLE_EQ(json.value("savedAt").toDouble(), double(now.toSecsSinceEpoch()) - 978307200.0);
    const QJsonObject firstRow = json.value("entries").toArray().first().toObject();
    // keys() returns them sorted, so the list is compared in alphabetical order. An extra field in
    // a stored row would fail here.
    EXPECT_EQ(firstRow.keys(), (QStringList{"id", "pseudo", "words"}));

    // The next start, with the server down: the cached state shows before any request.
    const auto me = storedIdentity();
    ASSERT_TRUE(me.has_value());
    server.failEverything(401);
    manager.reset();
    // Taken after the old manager is gone and before the new one exists, so the comparison shows
    // that starting up sends nothing.
    const size_t requestsBefore = server.http.requestCount();
    makeManager();
    EXPECT_EQ(server.http.requestCount(), requestsBefore);
    EXPECT_EQ(manager->entries().size(), 100);
    EXPECT_EQ(manager->myRank(), 151);
    EXPECT_EQ(manager->rankText(), QStringLiteral("#151"));
    EXPECT_EQ(manager->myRecordName(), me->recordName());
    EXPECT_EQ(manager->lastGoodUpdate(), now);
    // The cached rows are not a page of a live ranking, so no further page is offered after them.
    EXPECT_FALSE(manager->hasMore());
    refresh();
    // A refresh that fails keeps the cached rows on screen and shows no error.
    EXPECT_EQ(manager->entries().size(), 100);
    EXPECT_FALSE(manager->errorMessage().has_value());
}

TEST_F(LeaderboardCacheTest, AnUnreadableCacheStartsEmpty)
{
    const char* stored[] = {
        "not json",
        R"({"entries":[],"myRankIsCapped":false,"savedAt":1})",                                 // no myWords
        R"({"entries":[{"id":"a","words":1}],"myRankIsCapped":false,"myWords":1,"savedAt":1})", // no pseudo
        R"({"entries":[],"myRank":"3","myRankIsCapped":false,"myWords":1,"savedAt":1})",        // rank as text
    };
    // One bad field discards the whole snapshot: no entries, rank or date is taken from the parts
    // that could be read.
    for (const char* bytes : stored) {
        SharedDefaults::store().setData(kCacheKey, QByteArray(bytes));
        makeManager();
        EXPECT_TRUE(manager->entries().isEmpty()) << bytes;
        EXPECT_FALSE(manager->myRank().has_value()) << bytes;
        EXPECT_FALSE(manager->lastGoodUpdate().has_value()) << bytes;
        // Left in place until the next save.
        EXPECT_EQ(SharedDefaults::store().data(kCacheKey), QByteArray(bytes));
    }
    // The accepted counterpart: a null rank is read as no rank, where the text "3" above was
    // refused. A savedAt of 0 is the 2001 reference date itself.
    SharedDefaults::store().setData(
        kCacheKey, QByteArray(R"({"entries":[],"myRank":null,"myRankIsCapped":true,"myWords":7,"savedAt":0})"));
    const auto read = storedCache();
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->myRank.has_value());
    EXPECT_EQ(read->myWords, 7);
    EXPECT_EQ(read->savedAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST_F(LeaderboardCacheTest, ABetterRankIsAnnouncedOnceAndTheSameRankLeavesTheWidgetsAlone)
{
    // The cached snapshot must carry the same record name as the stored identity, so the identity
    // is created first.
    const LeaderboardIdentity me = seedIdentity();
    LeaderboardCachedSnapshot cached;
    cached.myRecordName = me.recordName();
    cached.myRank = 12;
    cached.myWords = 50;
    cached.savedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    cached.save(SharedDefaults::store());
    // With 100 words instead of the cached 50, the user overtakes Bob's 60. Eight rows stay ahead,
    // which gives rank 9, and Bob is the one reported as passed.
    dictate(100);
    server.putMany("ahead", 8, 500);
    server.put("zz-bob", "Bob", 60);
    makeManager();
    EXPECT_EQ(manager->myRank(), 12);
    refresh();

    EXPECT_EQ(manager->myRank(), 9);
    ASSERT_EQ(rankNotifications.size(), 1u);
    EXPECT_EQ(rankNotifications[0].value("from").toLongLong(), 12);
    EXPECT_EQ(rankNotifications[0].value("to").toLongLong(), 9);
    EXPECT_EQ(rankNotifications[0].value("passed").toString(), QStringLiteral("Bob"));
    EXPECT_TRUE(log().contains(QStringLiteral("APP classement: rang 12 → 9")));
    EXPECT_EQ(StatsSnapshot::load().worldRank, 9);
    // Taken after the first refresh, which must have reloaded the widgets at least once; the
    // second refresh is measured against it.
    const int reloads = m_widgets->reloadCount();
    const auto widgetBytes = SettingsSuite::group()->data(QString::fromLatin1(StatsSnapshot::snapshotKey));
    EXPECT_GE(reloads, 1);

    refresh();
    EXPECT_EQ(manager->myRank(), 9);
    EXPECT_EQ(rankNotifications.size(), 1u);
    EXPECT_EQ(m_widgets->reloadCount(), reloads);
    // The bytes are compared, so even rewriting the snapshot with some changed field would show.
    EXPECT_EQ(SettingsSuite::group()->data(QString::fromLatin1(StatsSnapshot::snapshotKey)), widgetBytes);
}

TEST_F(LeaderboardCacheTest, RemovalDeletesTheRecordOptsOutAndClearsTheWidgetRank)
{
    dictate(30);
    server.putMany("other", 4, 10);
    makeManager();
    refresh();
    const auto me = storedIdentity();
    ASSERT_TRUE(me.has_value());
    ASSERT_TRUE(server.row(name(*me)).has_value());
    // 30 words against four rows of fewer words: the rank must be there first for its removal to
    // prove anything.
    ASSERT_EQ(StatsSnapshot::load().worldRank, 1);

    EXPECT_TRUE(await(manager->removeMyEntry()));
    EXPECT_FALSE(server.row(name(*me)).has_value());
    const auto requests = server.http.requests();
    ASSERT_EQ(requests.back().method, "DELETE");
    // The deletion carries the secret of the user's own identity, read before the removal.
    EXPECT_EQ(requests.back().header("x-leaderboard-secret"), me->secret.toStdString());
    EXPECT_EQ(SharedDefaults::boolean(SharedDefaultsKey::leaderboardOptOut), true);
    EXPECT_FALSE(StatsSnapshot::load().worldRank.has_value());
    EXPECT_FALSE(manager->indexOfOwnEntry().has_value());
    EXPECT_EQ(manager->entries().size(), 4);
    const QJsonObject json = storedCacheJson();
    // Without a rank the key is left out of the JSON and not written as null, though reading
    // accepts null too.
    EXPECT_FALSE(json.contains("myRank"));
    EXPECT_FALSE(json.value("myRankIsCapped").toBool(true));
    EXPECT_EQ(json.value("entries").toArray().size(), 4);
    EXPECT_TRUE(log().contains(QStringLiteral("APP classement: entrée retirée (opt-out)")));

    // Opted out, a refresh reads the ranking but publishes nothing.
    refresh();
    EXPECT_FALSE(server.row(name(*me)).has_value());
    EXPECT_EQ(manager->entries().size(), 4);
    EXPECT_EQ(manager->rankText(), QStringLiteral("—"));
}

TEST_F(LeaderboardCacheTest, ASaveHeldAtTheServerDuringARemovalLeavesNoOwnRecord)
{
    dictate(30);
    makeManager();
    // Stops the upload at the server, which keeps the refresh in progress while the removal is
    // made.
    server.holdSaves(true);
    bool refreshed = false;
    // The lambda is called on the spot and its object dies with the statement, so what the
    // coroutine needs is passed as parameters. They are references, and the manager, the context
    // and `refreshed` all outlive the wait below.
    auto running = [](LeaderboardManager& m, ModelContext& context, bool& done) -> QCoro::Task<> {
        co_await m.refreshStep(context);
        done = true;
    }(*manager, m_container->mainContext(), refreshed);
    // Waits until the upload has reached the server; removing earlier would not test the overlap.
    ASSERT_TRUE(spinUntil([this] { return server.heldSaves() == 1; }));
    // A second refresh while one runs returns at once and sends nothing.
    const size_t requestsBefore = server.http.requestCount();
    await(manager->refreshStep(m_container->mainContext()));
    EXPECT_EQ(server.http.requestCount(), requestsBefore);
    EXPECT_TRUE(manager->isLoading());

    EXPECT_TRUE(await(manager->removeMyEntry()));
    // The upload may now complete after the removal. The refresh has to end with no row on the
    // server all the same.
    server.holdSaves(false);
    ASSERT_TRUE(spinUntil([&refreshed] { return refreshed; }));

    const auto me = storedIdentity();
    ASSERT_TRUE(me.has_value());
    EXPECT_FALSE(server.row(name(*me)).has_value());
    // No other rows were put on this server, so a count of zero also rules out a record under
    // another name.
    EXPECT_EQ(server.rowCount(), 0u);
    EXPECT_FALSE(manager->myRank().has_value());
    EXPECT_FALSE(StatsSnapshot::load().worldRank.has_value());
}

TEST_F(LeaderboardCacheTest, RemovalWithoutNetworkKeepsTheUserIn)
{
    dictate(30);
    makeManager();
    refresh();
    // Points the client at a local port where no server is expected, so the request fails to
    // connect instead of getting an answer.
    m_database = std::make_unique<HttpLeaderboardDatabase>(*m_session, QUrl(QStringLiteral("http://127.0.0.1:1")));
    makeManager();
    EXPECT_FALSE(await(manager->removeMyEntry()));
    EXPECT_EQ(manager->removalErrorMessage(),
              QStringLiteral("Pas de réseau — le classement se rechargera à la prochaine ouverture."));
    // The opt-out is not recorded when the deletion fails; otherwise the user would count as
    // removed while the entry stayed on the server.
    EXPECT_FALSE(SharedDefaults::boolean(SharedDefaultsKey::leaderboardOptOut).has_value());
    EXPECT_TRUE(log().contains(QStringLiteral("APP classement retrait: code 3")));
}
