/*
 * Prepares what a leaderboard test needs before its body runs: settings, cache and log are cleared
 * of earlier values, then fake widgets, a fake keyring, an HTTP session and a database client
 * pointed at the loopback server are put in place. The manager is left out, so a test first seeds
 * words, identity, cache or server rows, or swaps the database, and only then calls makeManager
 * and refresh. Results are read back through the manager, the server's rows and the stored
 * settings. TearDown undoes the process-wide parts.
 */
#pragma once

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/NotificationCenter.h"
#include "base/SettingsSuite.h"
#include "core/HttpLeaderboardDatabase.h"
#include "core/HttpSession.h"
#include "core/KeychainManager.h"
#include "core/SharedDefaults.h"
#include "core/StatsSnapshot.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/null/NullWidgetCenter.h"
#include "stats/LeaderboardCachedSnapshot.h"
#include "stats/LeaderboardIdentity.h"
#include "stats/LeaderboardManager.h"
#include "support/Await.h"
#include "support/FakeLeaderboardServer.h"
#include "support/FakeSecretStore.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QStringList>

#include <gtest/gtest.h>

namespace tirn::test {

// A store on disk, the keyring in memory, the leaderboard's server on loopback and the
// manager between them.
class LeaderboardFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto container =
            ModelContainer::open({StoreConfiguration{QStringLiteral("board"),
                                                     QDir(AppPaths::appSupportDir()).filePath(storeName()),
                                                     {&Transcription::recordType(), &MonthlyStatsBucket::recordType()},
                                                     {}}});
        // The result is checked before it is dereferenced, and a fatal failure in SetUp also keeps
        // the test body from running.
        ASSERT_TRUE(container.has_value());
        m_container = *container;
        // What an earlier test of the same process left behind.
        SharedDefaults::store().remove(QLatin1String(LeaderboardCachedSnapshot::settingsKey));
        // Passing no value clears a setting, so the opt-out and the pseudonym read as unset until
        // a test or a refresh writes them.
        SharedDefaults::setBoolean(std::nullopt, SharedDefaultsKey::leaderboardOptOut);
        SharedDefaults::setString(std::nullopt, SharedDefaultsKey::leaderboardPseudo);
        if (const auto group = SettingsSuite::group())
            group->remove(QLatin1String(StatsSnapshot::snapshotKey));
        deleteDebugLog();
        m_widgets = std::make_shared<NullWidgetCenter>();
        WidgetCenter::setShared(m_widgets);
        m_secrets = std::make_shared<FakeSecretStore>();
        m_keychain = std::make_unique<KeychainManager>(m_secrets);
        m_session = std::make_unique<HttpSession>(HttpSession::Config{});
        m_database = std::make_unique<HttpLeaderboardDatabase>(*m_session, QUrl(server.baseUrl()));
        // The notification center outlives the fixture and the lambda holds this, so the
        // connection is kept for TearDown to cut. A later post would otherwise write into a
        // destroyed test.
        m_notifications = QObject::connect(&NotificationCenter::instance(), &NotificationCenter::posted,
                                           [this](const QString& name, const QVariantMap& info) {
                                               if (name == NotificationCenter::leaderboardRankDidImprove)
                                                   rankNotifications.push_back(info);
                                           });
    }
    void TearDown() override
    {
        QObject::disconnect(m_notifications);
        // Reset by hand because the manager is declared before the database and the keychain: left
        // to the destructor, it would go after the objects it was built on.
        manager.reset();
        closeConnections();
        WidgetCenter::setShared(nullptr);
        Clock::clearOverride();
    }

    // A store of the test's own, also when every test runs in one process.
    static QString storeName()
    {
        return QLatin1String(::testing::UnitTest::GetInstance()->current_test_info()->name())
            + QStringLiteral(".store");
    }

    // Closing the pooled connections lets a server stop without waiting out keep-alive.
    void closeConnections() { m_session->manager()->clearConnectionCache(); }

    // Builds on whatever m_database and m_keychain point to at the time, so a test that swaps
    // either one does it before this call.
    LeaderboardManager& makeManager()
    {
        manager = std::make_unique<LeaderboardManager>(*m_database, *m_keychain);
        return *manager;
    }
    // Needs makeManager first, since the manager is dereferenced. Returns once the refresh is
    // over, its retries included.
    void refresh() { await(manager->refreshStep(m_container->mainContext())); }

    // A dictation of `count` words.
    void dictate(int count)
    {
        auto t = std::make_shared<Transcription>();
        QStringList words;
        for (int i = 0; i < count; ++i)
            words << QStringLiteral("mot");
        // Joined by single spaces, so a count of 3 gives "mot mot mot".
        t->text = words.join(u' ');
        t->createdAt = Clock::now();
        m_container->mainContext().insert(t);
        ASSERT_TRUE(m_container->mainContext().save().has_value());
    }

    // This computer's identity, as if an earlier run had made it.
    LeaderboardIdentity seedIdentity()
    {
        const LeaderboardIdentity me = LeaderboardIdentity::random();
        // Not a fatal assertion, because those cannot be used in a function that returns a value.
        EXPECT_TRUE(
            m_keychain->saveDataForAccount(me.toBytes(), QLatin1String(LeaderboardIdentity::account)).has_value());
        return me;
    }
    std::optional<LeaderboardIdentity> storedIdentity() const
    {
        const auto bytes = m_keychain->readAccount(QLatin1String(LeaderboardIdentity::account));
        return bytes ? LeaderboardIdentity::fromBytes(*bytes) : std::nullopt;
    }
    static std::string name(const LeaderboardIdentity& me) { return me.recordName().toStdString(); }

    static QString log()
    {
        // Flushed first, so that lines still waiting to be written are in the text read back.
        debuglog_testing::flush();
        return readDebugLog();
    }
    static std::optional<LeaderboardCachedSnapshot> storedCache()
    {
        return LeaderboardCachedSnapshot::load(SharedDefaults::store());
    }

    // Declared first and so destroyed last: the server is still there while the session and the
    // database go.
    FakeLeaderboardServer server;
    std::unique_ptr<LeaderboardManager> manager;
    std::vector<QVariantMap> rankNotifications;
    std::shared_ptr<ModelContainer> m_container;
    std::shared_ptr<NullWidgetCenter> m_widgets;
    std::shared_ptr<FakeSecretStore> m_secrets;
    std::unique_ptr<KeychainManager> m_keychain;
    std::unique_ptr<HttpSession> m_session;
    std::unique_ptr<HttpLeaderboardDatabase> m_database;
    QMetaObject::Connection m_notifications;
};

} // namespace tirn::test
