#include "core/SecretsVault.h"

#include "base/NotificationCenter.h"
#include "base/SettingsSuite.h"
#include "core/KeychainManager.h"
#include "support/Await.h"
#include "support/FakeSecretStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

class SecretsVaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_store = std::make_shared<FakeSecretStore>();
        m_keychain = std::make_unique<KeychainManager>(m_store);
    }

    std::optional<QByteArray> document() const
    {
        return SettingsSuite::group()->data(QLatin1String(SecretsVault::aiModelsKey));
    }
    // Waits until the first load has reached the main thread and the document is written.
    std::unique_ptr<SecretsVault> startedVault(const QSet<KeychainKey>& expected)
    {
        auto vault = std::make_unique<SecretsVault>(m_keychain.get());
        EXPECT_TRUE(test::spinUntil([&] { return vault->savedKeys() == expected && document().has_value(); }));
        test::spinFor(std::chrono::milliseconds(50));
        return vault;
    }
    QStringList documentIDs() const
    {
        QStringList ids;
        for (const QJsonValue& v : QJsonDocument::fromJson(document().value_or("")).array())
            ids << v.toObject().value("id").toString();
        return ids;
    }

    std::shared_ptr<FakeSecretStore> m_store;
    std::unique_ptr<KeychainManager> m_keychain;
};

} // namespace

TEST_F(SecretsVaultTest, NoKeyGivesAnEmptyList)
{
    auto vault = startedVault({});
    EXPECT_TRUE(vault->savedKeys().isEmpty());
    EXPECT_EQ(*document(), QByteArray("[]"));
}

TEST_F(SecretsVaultTest, ConfiguredProvidersAreListedInOrder)
{
    ASSERT_TRUE(m_keychain->save(QStringLiteral("gsk-test"), KeychainKey::groqAPIKey));
    ASSERT_TRUE(m_keychain->save(QStringLiteral("sk-ant-test"), KeychainKey::anthropicAPIKey));
    ASSERT_TRUE(m_keychain->save(QString(), KeychainKey::geminiAPIKey));
    auto vault = startedVault({KeychainKey::groqAPIKey, KeychainKey::anthropicAPIKey, KeychainKey::geminiAPIKey});

    const QJsonArray entries = QJsonDocument::fromJson(*document()).array();
    ASSERT_EQ(entries.size(), 2);
    const QJsonObject claude = entries[0].toObject();
    EXPECT_EQ(claude.value("id").toString(), "claude");
    EXPECT_EQ(claude.value("name").toString(), "Anthropic");
    const QJsonArray claudeModels = claude.value("models").toArray();
    ASSERT_EQ(claudeModels.size(), ai_provider::models(AIProvider::claude).size());
    EXPECT_EQ(claudeModels.first().toObject().value("id").toString(), "claude-fable-5");
    EXPECT_EQ(claudeModels.last().toObject().value("id").toString(), "claude-haiku-4-5");
    EXPECT_EQ(claudeModels.last().toObject().value("name").toString(), modelDisplayName("claude-haiku-4-5"));
    const QJsonObject groq = entries[1].toObject();
    EXPECT_EQ(groq.value("id").toString(), "groq");
    EXPECT_EQ(groq.value("name").toString(), "Groq");
    QStringList groqModels;
    for (const QJsonValue& m : groq.value("models").toArray())
        groqModels << m.toObject().value("id").toString();
    EXPECT_EQ(groqModels, (QStringList{"openai/gpt-oss-120b", "openai/gpt-oss-20b", "qwen/qwen3.6-27b"}));

    // Saving a speech key changes the set and rewrites the same list.
    int changes = 0;
    QObject::connect(vault.get(), &SecretsVault::savedKeysChanged, [&] { ++changes; });
    SettingsSuite::group()->remove(QLatin1String(SecretsVault::aiModelsKey));
    ASSERT_TRUE(vault->save(QStringLiteral("dg-key"), KeychainKey::deepgramAPIKey));
    EXPECT_TRUE(vault->savedKeys().contains(KeychainKey::deepgramAPIKey));
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(test::spinUntil([&] { return document().has_value(); }));
    EXPECT_EQ(documentIDs(), (QStringList{"claude", "groq"}));

    // Saving again an already-saved key does not notify.
    ASSERT_TRUE(vault->save(QStringLiteral("dg-key-2"), KeychainKey::deepgramAPIKey));
    EXPECT_EQ(changes, 1);
}

TEST_F(SecretsVaultTest, FailedSaveChangesNothing)
{
    auto vault = startedVault({});
    const QByteArray before = *document();
    m_store->setFailure(secret_status::locked);
    const auto result = vault->save(QStringLiteral("sk-openai"), KeychainKey::openAIAPIKey);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), KeychainError::saveFailed(secret_status::locked));
    EXPECT_TRUE(vault->savedKeys().isEmpty());
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(*document(), before);
}

TEST_F(SecretsVaultTest, UnreadableKeychainCountsAsNoKey)
{
    ASSERT_TRUE(m_keychain->save(QStringLiteral("sk-openai"), KeychainKey::openAIAPIKey));
    // The item exists, but this run never read it before the keyring went away.
    m_keychain->forgetCachedItems();
    m_store->setFailure(secret_status::notAvailable);
    auto vault = startedVault({});
    EXPECT_EQ(*document(), QByteArray("[]"));
}

TEST_F(SecretsVaultTest, RestoredKeysNotificationFromAnotherThreadReloads)
{
    auto vault = startedVault({});
    ASSERT_TRUE(m_keychain->save(QStringLiteral("sk-openai"), KeychainKey::openAIAPIKey));
    EXPECT_TRUE(vault->savedKeys().isEmpty());

    Qt::HANDLE changedOn = nullptr;
    QObject::connect(vault.get(), &SecretsVault::savedKeysChanged, [&] { changedOn = QThread::currentThreadId(); });
    QThread* poster =
        QThread::create([] { NotificationCenter::instance().post(NotificationCenter::secretsKeysRestored); });
    poster->start();
    poster->wait();
    delete poster;

    ASSERT_TRUE(test::spinUntil([&] { return vault->savedKeys() == QSet<KeychainKey>{KeychainKey::openAIAPIKey}; }));
    EXPECT_EQ(changedOn, QThread::currentThreadId());
    ASSERT_TRUE(test::spinUntil([&] { return documentIDs() == QStringList{"openai"}; }));
}

TEST_F(SecretsVaultTest, SavingSeveralKeysReportsEachOutcomeAndCountsOnlyTheStoredOnes)
{
    auto vault = startedVault({});
    const auto saved = test::await(vault->saveAll({{KeychainKey::groqAPIKey, QStringLiteral("gsk-1")},
                                                   {KeychainKey::anthropicAPIKey, QStringLiteral("sk-ant-2")}}));
    ASSERT_EQ(saved.size(), 2);
    EXPECT_TRUE(saved.at(0));
    EXPECT_TRUE(saved.at(1));
    EXPECT_EQ(vault->savedKeys(), (QSet<KeychainKey>{KeychainKey::groqAPIKey, KeychainKey::anthropicAPIKey}));
    EXPECT_EQ(m_keychain->readText(KeychainKey::anthropicAPIKey), QStringLiteral("sk-ant-2"));
    EXPECT_TRUE(test::spinUntil([&] { return documentIDs() == QStringList{"claude", "groq"}; }));

    // The keyring went away: every entry fails with its status, none counts as saved.
    m_store->setFailure(secret_status::locked);
    const auto refused = test::await(vault->saveAll(
        {{KeychainKey::openAIAPIKey, QStringLiteral("sk-3")}, {KeychainKey::deepgramAPIKey, QStringLiteral("dg-4")}}));
    ASSERT_EQ(refused.size(), 2);
    for (const auto& outcome : refused) {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), KeychainError::saveFailed(secret_status::locked));
    }
    EXPECT_EQ(vault->savedKeys(), (QSet<KeychainKey>{KeychainKey::groqAPIKey, KeychainKey::anthropicAPIKey}));
    EXPECT_TRUE(test::await(vault->saveAll({})).isEmpty());
}
