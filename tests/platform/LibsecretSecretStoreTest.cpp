// The keychain over the session's real Secret Service (the test session runs an unlocked
// gnome-keyring). Each test uses its own account so parallel runs cannot meet.
#include "platform/linux/LibsecretSecretStore.h"

#include "core/KeychainManager.h"
#include "support/TestEnvironment.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QThreadPool>
#include <QUuid>

#include <cstddef>

#include <gtest/gtest.h>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator, which the C library's figures do not see (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace tirn;

namespace {

const QString kService = QString::fromLatin1(KeychainManager::service);

KeychainManager realKeychain()
{
    return KeychainManager(std::make_shared<LibsecretSecretStore>());
}

QString uniqueAccount()
{
    return QString::fromLatin1(KeychainManager::phoneSecretAccountPrefix)
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray secretTool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("secret-tool"), args);
    EXPECT_TRUE(p.waitForFinished(20000));
    return p.readAllStandardOutput();
}

// Items as `secret-tool` finds them by the two attributes.
int itemCount(const QString& account)
{
    const QByteArray out = secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                                       kService, QStringLiteral("account"), account});
    int n = 0;
    for (const QByteArray& line : out.split('\n'))
        n += line.startsWith("[/") ? 1 : 0;
    return n;
}

// The heap in use, as this build's allocator counts it.
std::size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace

TEST(LibsecretKeychain, SavingTwiceLeavesOneItemWithTheSecondValue)
{
    const KeychainManager keychain = realKeychain();
    keychain.deleteKey(KeychainKey::groqAPIKey);
    ASSERT_TRUE(keychain.save(QStringLiteral("gsk_first"), KeychainKey::groqAPIKey));
    ASSERT_TRUE(keychain.save(QStringLiteral("gsk_second"), KeychainKey::groqAPIKey));

    EXPECT_EQ(itemCount(QStringLiteral("murmelbrook.groq.apikey")), 1);
    const auto read = keychain.read(KeychainKey::groqAPIKey);
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, QByteArray("gsk_second"));
    // Other tools of the desktop see the same item.
    EXPECT_EQ(secretTool({QStringLiteral("lookup"), QStringLiteral("service"), kService, QStringLiteral("account"),
                          QStringLiteral("murmelbrook.groq.apikey")}),
              QByteArray("gsk_second"));
    keychain.deleteKey(KeychainKey::groqAPIKey);
}

TEST(LibsecretKeychain, MissingItemReadsAsAbsentWithoutError)
{
    const KeychainManager keychain = realKeychain();
    keychain.deleteKey(KeychainKey::speechmaticsAPIKey);
    const auto never = keychain.read(KeychainKey::speechmaticsAPIKey);
    ASSERT_TRUE(never);
    EXPECT_FALSE(never->has_value());

    ASSERT_TRUE(keychain.save(QStringLiteral("sm-key"), KeychainKey::speechmaticsAPIKey));
    EXPECT_EQ(keychain.deleteKey(KeychainKey::speechmaticsAPIKey), secret_status::success);
    const auto deleted = keychain.read(KeychainKey::speechmaticsAPIKey);
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(deleted->has_value());
    EXPECT_EQ(keychain.deleteKey(KeychainKey::speechmaticsAPIKey), secret_status::itemNotFound);
    EXPECT_FALSE(keychain.readAccount(uniqueAccount()).has_value());
}

TEST(LibsecretKeychain, PhoneSecretOfRawBytesRoundTrips)
{
    const KeychainManager keychain = realKeychain();
    QByteArray secret;
    for (int i = 0; i < 256; ++i)
        secret.append(char(i)); // every byte value, NUL and invalid UTF-8 included
    const QString account = uniqueAccount();
    ASSERT_TRUE(keychain.saveDataForAccount(secret, account));
    EXPECT_EQ(keychain.readAccount(account), std::optional<QByteArray>(secret));
    EXPECT_EQ(itemCount(account), 1);
    EXPECT_EQ(keychain.deleteAccount(account), secret_status::success);
    EXPECT_FALSE(keychain.readAccount(account).has_value());
    EXPECT_EQ(itemCount(account), 0);
}

TEST(LibsecretKeychain, EmptySecretIsStoredNotDeleted)
{
    const KeychainManager keychain = realKeychain();
    const QString account = uniqueAccount();
    ASSERT_TRUE(keychain.saveDataForAccount(QByteArray("x"), account));
    ASSERT_TRUE(keychain.saveDataForAccount(QByteArray(), account));
    EXPECT_EQ(keychain.readAccount(account), std::optional<QByteArray>(QByteArray()));
    EXPECT_EQ(itemCount(account), 1);
    keychain.deleteAccount(account);
}

TEST(LibsecretKeychain, OneSearchReadsEveryItemOfTheService)
{
    // A service of its own: the other keychain tests, running at the same time, add and
    // delete items of the application's service.
    LibsecretSecretStore store;
    const QString service = QStringLiteral("tirn.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString first = uniqueAccount();
    const QString second = uniqueAccount();
    const QByteArray binary("\x00\xff\xfe", 3);
    ASSERT_EQ(store.add(service, first, QByteArray("one")), secret_status::success);
    ASSERT_EQ(store.add(service, second, binary), secret_status::success);

    QHash<QString, QByteArray> items;
    ASSERT_EQ(store.lookupAll(service, items), secret_status::success);
    EXPECT_EQ(items.size(), 2);
    EXPECT_EQ(items.value(first), QByteArray("one"));
    EXPECT_EQ(items.value(second), binary);
    QHash<QString, QByteArray> none;
    EXPECT_EQ(store.lookupAll(QStringLiteral("tirn.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces), none),
              secret_status::success);
    EXPECT_TRUE(none.isEmpty());
    store.remove(service, first);
    store.remove(service, second);
}

// A worker thread of Qt's, as the keyring pool's are, has a main context of its own that nothing
// iterates: the reads made there, one for each dictation and each opening of the settings, must
// leave nothing behind on it.
TEST(LibsecretKeychain, ReadsOnAWorkerThreadLeaveTheHeapFlat)
{
    LibsecretSecretStore store;
    const QString service = QStringLiteral("tirn.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QStringList accounts = {uniqueAccount(), uniqueAccount(), uniqueAccount()};
    for (const QString& account : accounts)
        ASSERT_EQ(store.add(service, account, QByteArray("secret")), secret_status::success);
    const auto read = [&](int times) {
        for (int i = 0; i < times; ++i) {
            QByteArray bytes;
            QHash<QString, QByteArray> items;
            if (store.lookup(service, accounts.first(), bytes) != secret_status::success
                || store.lookupAll(service, items) != secret_status::success || items.size() != accounts.size())
                return false;
        }
        return true;
    };
    constexpr int reads = 500;
    bool allRead = false;
    qint64 growth = 0;
    QThreadPool pool;
    pool.start([&] {
        // The first reads make what lasts: libsecret's service, the session's keys, the allocator's pools.
        allRead = read(50);
        const std::size_t before = heapInUse();
        allRead = read(reads) && allRead;
        growth = qint64(heapInUse()) - qint64(before);
    });
    pool.waitForDone();
    for (const QString& account : accounts)
        store.remove(service, account);
    ASSERT_TRUE(allRead);
    // What was left queued cost some kilobytes a read; the allocator's own caches, which the C
    // library counts as in use, still fill by some tens of bytes a read over the first thousands.
    EXPECT_LT(growth, reads * 512) << growth / reads << " bytes per read";
}

TEST(LibsecretKeychain, AccountFromOutsideIsOnlyAnAttribute)
{
    // A hostile phone identifier names an item, never a file.
    const KeychainManager keychain = realKeychain();
    const QString account =
        QString::fromLatin1(KeychainManager::phoneSecretAccountPrefix) + QStringLiteral("../../etc/passwd");
    ASSERT_TRUE(keychain.saveDataForAccount(QByteArray("s3cr3t"), account));
    EXPECT_EQ(keychain.readAccount(account), std::optional<QByteArray>(QByteArray("s3cr3t")));
    EXPECT_FALSE(keychain.readAccount(QString::fromLatin1(KeychainManager::phoneSecretAccountPrefix)).has_value());
    keychain.deleteAccount(account);
}

TEST(LibsecretKeychain, WithoutSecretServiceReadFailsAndNothingIsWrittenToDisk)
{
    // Before any use in this process: a session bus that does not exist.
    const QString nowhere = test::TestEnvironment::root() + QStringLiteral("/no-bus");
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + nowhere).toUtf8());

    const KeychainManager keychain = realKeychain();
    const QByteArray key("sk-unavailable-7f3e9c1d5a");
    const auto saved = keychain.save(QString::fromLatin1(key), KeychainKey::openAIAPIKey);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), KeychainError::saveFailed(secret_status::notAvailable));

    const auto read = keychain.read(KeychainKey::openAIAPIKey);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), KeychainError::readFailed(secret_status::notAvailable));
    EXPECT_FALSE(keychain.readText(KeychainKey::openAIAPIKey).has_value());
    EXPECT_FALSE(keychain.readAccount(uniqueAccount()).has_value());
    EXPECT_NE(keychain.deleteKey(KeychainKey::openAIAPIKey), secret_status::success);
    const auto loaded = keychain.loadCache();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), KeychainError::readFailed(secret_status::notAvailable));
    EXPECT_TRUE(keychain.cachedSavedKeys().isEmpty());

    // No fallback file anywhere under the home or the XDG folders of this process.
    QDirIterator it(test::TestEnvironment::root(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        EXPECT_FALSE(f.readAll().contains(key)) << f.fileName().toStdString();
    }
}
