/*
 * Checks how keys map to stored names and how KeychainManager treats stored items and failures.
 * The tests keep a pointer to the FakeSecretStore they give the manager, so they can count items
 * or make it fail from outside. read() and save() say what went wrong, while readText() and
 * readAccount() just come back empty.
 */
#include "core/KeychainManager.h"

#include "support/FakeSecretStore.h"

#include <gtest/gtest.h>

using namespace tirn;

TEST(KeychainKey, RawValuesParseExactly)
{
    EXPECT_EQ(keychain_key::fromRawValue(QStringLiteral("murmelbrook.backup.password")), KeychainKey::backupPassword);
    // One capital letter is enough to miss: names match by exact case.
    EXPECT_EQ(keychain_key::fromRawValue(QStringLiteral("murmelbrook.Backup.password")), std::nullopt);
    EXPECT_EQ(keychain_key::fromRawValue(QString()), std::nullopt);
    // The round trip would catch a key without a name, and two keys sharing one, since a name
    // parses to a single key.
    for (KeychainKey key : keychain_key::allCases())
        EXPECT_EQ(keychain_key::fromRawValue(keychain_key::rawValue(key)), key);
    EXPECT_EQ(keychain_key::allCases().front(), KeychainKey::groqAPIKey);
    EXPECT_EQ(keychain_key::rawValue(KeychainKey::assemblyAIAPIKey), QStringLiteral("murmelbrook.assemblyai.apikey"));
}

TEST(KeychainManager, UpdatesAnExistingItemAndAddsOnlyAMissingOne)
{
    auto store = std::make_shared<FakeSecretStore>();
    KeychainManager keychain(store);
    ASSERT_TRUE(keychain.save(QStringLiteral("clé-été"), KeychainKey::anthropicAPIKey));
    ASSERT_TRUE(keychain.save(QStringLiteral("second"), KeychainKey::anthropicAPIKey));
    EXPECT_EQ(store->itemCount(), 1);
    EXPECT_EQ(keychain.readText(KeychainKey::anthropicAPIKey), QStringLiteral("second"));
    ASSERT_TRUE(keychain.save(QStringLiteral("clé-été"), KeychainKey::anthropicAPIKey));
    // Accented text is stored as its UTF-8 bytes.
    EXPECT_EQ(keychain.read(KeychainKey::anthropicAPIKey)->value(), QStringLiteral("clé-été").toUtf8());
}

TEST(KeychainManager, FailuresAreErrorsForReadAndAbsenceForReadAccount)
{
    auto store = std::make_shared<FakeSecretStore>();
    KeychainManager keychain(store);
    // The explicit length keeps the leading zero byte, at which a plain C string would end.
    ASSERT_TRUE(keychain.saveDataForAccount(QByteArray("\x00\x01", 2), QStringLiteral("acct")));
    ASSERT_TRUE(keychain.save(QStringLiteral("k"), KeychainKey::deepgramAPIKey));
    // The items above are saved first, because from here on the store fails until it is set back
    // to success.
    store->setFailure(secret_status::locked);

    const auto read = keychain.read(KeychainKey::deepgramAPIKey);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), KeychainError::readFailed(secret_status::locked));
    EXPECT_EQ(read.error().debugDescription(), QStringLiteral("readFailed(-25308)"));
    EXPECT_FALSE(keychain.readText(KeychainKey::deepgramAPIKey));
    EXPECT_FALSE(keychain.readAccount(QStringLiteral("acct")));
    const auto saved = keychain.save(QStringLiteral("new"), KeychainKey::deepgramAPIKey);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), KeychainError::saveFailed(secret_status::locked));

    store->setFailure(secret_status::success);
    // The failed save must have left the old value in place.
    EXPECT_EQ(keychain.readText(KeychainKey::deepgramAPIKey), QStringLiteral("k"));
}

TEST(KeychainManager, SharedInstanceUsesTheStoreSetForIt)
{
    auto store = std::make_shared<FakeSecretStore>();
    KeychainManager::setSharedSecretStore(store);
    ASSERT_TRUE(KeychainManager::shared().save(QStringLiteral("v"), KeychainKey::geminiAPIKey));
    EXPECT_EQ(store->itemCount(), 1);
    EXPECT_EQ(KeychainManager::shared().deleteKey(KeychainKey::geminiAPIKey), secret_status::success);
    // Deleting again reports that the item is missing, which shows that the first call removed it.
    EXPECT_EQ(KeychainManager::shared().deleteKey(KeychainKey::geminiAPIKey), secret_status::itemNotFound);
}
