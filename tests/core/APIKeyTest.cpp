#include "core/APIKey.h"

#include "base/NotificationCenter.h"
#include "core/KeychainManager.h"
#include "core/SecretsVault.h"
#include "support/Await.h"
#include "support/FakeSecretStore.h"
#include "support/SharedSecretStore.h"

#include <gtest/gtest.h>

using namespace tirn;

namespace {

class APIKeyTest : public ::testing::Test {
protected:
    void SetUp() override { KeychainManager::setSharedSecretStore(m_store); }
    void TearDown() override { test::releaseSharedSecretStore(); }

    // Writes an item straight into the keyring, behind the keychain's back.
    void putItem(KeychainKey key, const QByteArray& bytes)
    {
        ASSERT_EQ(m_store->add(QString::fromLatin1(KeychainManager::service), keychain_key::rawValue(key), bytes),
                  secret_status::success);
    }
    static std::optional<QString> read(KeychainKey key)
    {
        return test::await(api_key::read(KeychainManager::shared(), key));
    }

    std::shared_ptr<FakeSecretStore> m_store = std::make_shared<FakeSecretStore>();
};

} // namespace

TEST(APIKeyDecode, OnlyNonEmptyUtf8IsAKey)
{
    const QList<std::pair<QByteArray, std::optional<QString>>> cases = {
        {"gsk_live", QStringLiteral("gsk_live")},
        {"cl\xc3\xa9", QStringLiteral("clé")},
        {" ", QStringLiteral(" ")},
        {"", std::nullopt},
        {"sk-\xff\xfe", std::nullopt},
        {"sk-\xc3", std::nullopt},      // cut in the middle of a character
        {"\xed\xa0\x80", std::nullopt}, // an encoded surrogate
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(api_key::decode(bytes), expected) << bytes.toHex().toStdString();
}

TEST_F(APIKeyTest, RequestsMadeTogetherShareOneReadOfTheKeyring)
{
    putItem(KeychainKey::groqAPIKey, "gsk");
    putItem(KeychainKey::deepgramAPIKey, "dg");
    putItem(KeychainKey::openAIAPIKey, "sk-\xff");
    // The keyring answers only once every request is made, as one asking for its password.
    m_store->holdReads(true);
    std::vector<std::pair<KeychainKey, QCoro::Task<std::optional<QString>>>> calls;
    for (int i = 0; i < 12; ++i) {
        const KeychainKey key = i % 2 ? KeychainKey::groqAPIKey : KeychainKey::deepgramAPIKey;
        calls.emplace_back(key, api_key::read(KeychainManager::shared(), key));
    }
    m_store->holdReads(false);
    for (auto& [key, call] : calls)
        EXPECT_EQ(test::await(std::move(call)),
                  key == KeychainKey::groqAPIKey ? QStringLiteral("gsk") : QStringLiteral("dg"));
    EXPECT_EQ(m_store->readCount(), 1);
    EXPECT_EQ(read(KeychainKey::openAIAPIKey), std::nullopt) << "bytes that are not UTF-8 are no key";
    EXPECT_EQ(read(KeychainKey::geminiAPIKey), std::nullopt);
    EXPECT_EQ(m_store->readCount(), 3) << "a later request reads the keyring again";
}

TEST_F(APIKeyTest, AReadBegunAheadServesTheRequestThatFollowsIt)
{
    putItem(KeychainKey::groqAPIKey, "gsk");
    // The stop of a dictation reads the key while the recording closes; the request that
    // follows takes that read, answered or not, rather than a second trip to the keyring.
    const std::vector<bool> answeredFirst = {true, false};
    for (const bool answered : answeredFirst) {
        SCOPED_TRACE(answered ? "read ahead already answered" : "read ahead still under way");
        const int readsBefore = m_store->readCount();
        m_store->holdReads(!answered);
        api_key::readAhead(KeychainManager::shared());
        if (answered) {
            ASSERT_TRUE(
                test::spinUntil([&] { return m_store->readCount() == readsBefore + 1; }, std::chrono::seconds(5)));
            test::spinFor(std::chrono::milliseconds(200)); // its answer is in
        }
        QCoro::Task<std::optional<QString>> request = api_key::read(KeychainManager::shared(), KeychainKey::groqAPIKey);
        m_store->holdReads(false);
        EXPECT_EQ(test::await(std::move(request)), QStringLiteral("gsk"));
        EXPECT_EQ(m_store->readCount(), readsBefore + 1);
    }
    // Only that one request: the next reads the keyring anew.
    const int readsBefore = m_store->readCount();
    EXPECT_EQ(read(KeychainKey::groqAPIKey), QStringLiteral("gsk"));
    EXPECT_EQ(m_store->readCount(), readsBefore + 1);
}

TEST_F(APIKeyTest, AKeyChangedOrRemovedBehindTheKeychainIsTheOneRead)
{
    putItem(KeychainKey::groqAPIKey, "old");
    EXPECT_EQ(read(KeychainKey::groqAPIKey), QStringLiteral("old"));
    // Another program replaces the key, then removes it.
    ASSERT_EQ(m_store->update(QString::fromLatin1(KeychainManager::service),
                              keychain_key::rawValue(KeychainKey::groqAPIKey), "replaced"),
              secret_status::success);
    EXPECT_EQ(read(KeychainKey::groqAPIKey), QStringLiteral("replaced"));
    ASSERT_EQ(
        m_store->remove(QString::fromLatin1(KeychainManager::service), keychain_key::rawValue(KeychainKey::groqAPIKey)),
        secret_status::success);
    EXPECT_EQ(read(KeychainKey::groqAPIKey), std::nullopt);

    // A keyring that stops answering leaves the key as last seen, and is not asked at every request.
    putItem(KeychainKey::groqAPIKey, "back");
    EXPECT_EQ(read(KeychainKey::groqAPIKey), QStringLiteral("back"));
    m_store->setFailure(secret_status::notAvailable);
    const int readsBefore = m_store->readCount();
    EXPECT_EQ(read(KeychainKey::groqAPIKey), QStringLiteral("back"));
    EXPECT_EQ(read(KeychainKey::groqAPIKey), QStringLiteral("back"));
    EXPECT_EQ(m_store->readCount(), readsBefore + 1);
}

TEST_F(APIKeyTest, ALockedKeyringIsAskedOnceAndCountsAsMissing)
{
    putItem(KeychainKey::groqAPIKey, "gsk");
    m_store->setFailure(secret_status::locked);
    std::vector<QCoro::Task<std::optional<QString>>> calls;
    for (int i = 0; i < 8; ++i)
        calls.push_back(api_key::read(KeychainManager::shared(), KeychainKey::groqAPIKey));
    for (auto& call : calls)
        EXPECT_EQ(test::await(std::move(call)), std::nullopt);
    EXPECT_EQ(read(KeychainKey::groqAPIKey), std::nullopt);
    EXPECT_EQ(m_store->readCount(), 1);

    // Whoever needs the truth still gets the error, never an empty answer.
    const auto exact = KeychainManager::shared().read(KeychainKey::groqAPIKey);
    ASSERT_FALSE(exact);
    EXPECT_EQ(exact.error(), KeychainError::readFailed(secret_status::locked));
    const KeychainManager::CachedItem cached = KeychainManager::shared().cachedItem(KeychainKey::groqAPIKey);
    EXPECT_EQ(cached.state, KeychainManager::CachedItem::State::unknown);
}

TEST_F(APIKeyTest, SavesAndRestoredKeysRefreshTheCache)
{
    putItem(KeychainKey::groqAPIKey, "old");
    EXPECT_EQ(read(KeychainKey::groqAPIKey), QStringLiteral("old"));

    ASSERT_TRUE(KeychainManager::shared().save(QStringLiteral("new"), KeychainKey::groqAPIKey));
    EXPECT_EQ(read(KeychainKey::groqAPIKey), QStringLiteral("new"));
    SecretsVault vault;
    ASSERT_TRUE(vault.save(QStringLiteral("from-settings"), KeychainKey::elevenLabsAPIKey));
    EXPECT_EQ(read(KeychainKey::elevenLabsAPIKey), QStringLiteral("from-settings"));
    KeychainManager::shared().deleteKey(KeychainKey::elevenLabsAPIKey);
    EXPECT_EQ(read(KeychainKey::elevenLabsAPIKey), std::nullopt);
    ASSERT_TRUE(test::spinUntil([&] { return vault.savedKeys().contains(KeychainKey::groqAPIKey); }));

    // A restore writes straight into the keyring, then says so: the screens' list follows.
    putItem(KeychainKey::deepgramAPIKey, "restored");
    EXPECT_EQ(read(KeychainKey::deepgramAPIKey), QStringLiteral("restored"));
    EXPECT_FALSE(vault.savedKeys().contains(KeychainKey::deepgramAPIKey));
    NotificationCenter::instance().post(NotificationCenter::secretsKeysRestored);
    EXPECT_EQ(read(KeychainKey::deepgramAPIKey), QStringLiteral("restored"));
    EXPECT_TRUE(test::spinUntil([&] { return vault.savedKeys().contains(KeychainKey::deepgramAPIKey); }));
}
