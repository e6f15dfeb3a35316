// The sealed key file beside the whole-data file, and the lock a moved account leaves, over
// a real Secret Service (a private gnome-keyring per test).
#include "DocumentSyncFixture.h"
#include "PrivateKeyring.h"
#include "backup/SecretsBackupService.h"
#include "base/DebugLog.h"
#include "core/KeychainManager.h"
#include "core/SharedDefaults.h"
#include "platform/linux/LibsecretSecretStore.h"

using namespace tirn;
using namespace tirn::test;

namespace {

const QString keysService = QString::fromLatin1(KeychainManager::service);
const QString keysGroq = QStringLiteral("murmelbrook.groq.apikey");
const QString keysAnthropic = QStringLiteral("murmelbrook.anthropic.apikey");
const QString keysPasswordAccount = QStringLiteral("murmelbrook.backup.password");
const QString keysPassword = QStringLiteral("cheval agrafe ☃");
const QByteArray keysGroqValue = "gsk_live_sync_0123456789";
const QByteArray keysAnthropicValue = "sk-ant-api03-sync-é";

class DocumentSyncKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_keyring.start()) << "the private keyring did not start";
        chooseDocumentSyncFolder();
    }

    void setItem(const QString& account, const QByteArray& value)
    {
        m_keyring.secretTool({QStringLiteral("store"), QStringLiteral("--label=") + account, QStringLiteral("service"),
                              keysService, QStringLiteral("account"), account},
                             value);
    }
    void clearItem(const QString& account)
    {
        m_keyring.secretTool(
            {QStringLiteral("clear"), QStringLiteral("service"), keysService, QStringLiteral("account"), account});
    }
    QByteArray item(const QString& account) const
    {
        return m_keyring.secretTool(
            {QStringLiteral("lookup"), QStringLiteral("service"), keysService, QStringLiteral("account"), account});
    }

    // A computer started now, with what the keyring holds now.
    void startComputer()
    {
        computer.reset();
        backup.reset();
        keychain = std::make_unique<KeychainManager>(std::make_shared<LibsecretSecretStore>());
        backup = std::make_unique<SecretsBackupService>(*keychain);
        computer = std::make_unique<SyncComputer>(backup.get());
        backup->configure(&computer->context());
    }

    // The key file as another computer holding both keys leaves it.
    QByteArray keyFileFromElsewhere(const QString& password)
    {
        setItem(keysGroq, keysGroqValue);
        setItem(keysAnthropic, keysAnthropicValue);
        startComputer();
        auto blob = await(backup->encryptKeys(password));
        EXPECT_TRUE(blob.has_value());
        clearItem(keysGroq);
        clearItem(keysAnthropic);
        const QByteArray bytes = blob ? *blob : QByteArray();
        putSyncFile(keysPath(), bytes);
        return bytes;
    }
    static QString keysPath() { return QDir(syncDocuments()).filePath(SyncFolderDocuments::keysFileName); }

    void expectNoSecretLogged()
    {
        const QString log = readDebugLog();
        for (const QString& secret : {QString::fromUtf8(keysGroqValue), QString::fromUtf8(keysAnthropicValue),
                                      keysPassword, QStringLiteral("un autre mot de passe")})
            EXPECT_FALSE(log.contains(secret)) << "a secret reached the log";
    }

    PrivateKeyring m_keyring;
    std::unique_ptr<KeychainManager> keychain;
    std::unique_ptr<SecretsBackupService> backup;
    std::unique_ptr<SyncComputer> computer;
};

TEST_F(DocumentSyncKeysTest, AComputerWithoutKeysTakesThemFromTheFileAndWritesItBack)
{
    const QByteArray file = keyFileFromElsewhere(keysPassword);
    setItem(keysPasswordAccount, keysPassword.toUtf8());
    startComputer();
    computer->addNote(QStringLiteral("Note"));
    computer->syncNow();
    EXPECT_EQ(item(keysGroq), keysGroqValue);
    EXPECT_EQ(item(keysAnthropic), keysAnthropicValue);
    EXPECT_EQ(computer->keysRestored, 1);
    const QByteArray rewritten = syncFileBytes(keysPath());
    EXPECT_NE(rewritten, file);
    auto keys = await(backup->decryptKeys(rewritten, keysPassword));
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(keys->value(keysGroq), QString::fromUtf8(keysGroqValue));
    EXPECT_FALSE(rewritten.contains(keysGroqValue));
    expectNoSecretLogged();
}

TEST_F(DocumentSyncKeysTest, AWrongPasswordOrNoneLeavesTheFileAsItWas)
{
    const QByteArray file = keyFileFromElsewhere(keysPassword);
    setItem(keysPasswordAccount, "un autre mot de passe");
    startComputer();
    computer->syncNow();
    EXPECT_EQ(syncFileBytes(keysPath()), file);
    EXPECT_TRUE(item(keysGroq).isEmpty());
    EXPECT_EQ(computer->keysRestored, 0);

    // No password stored: the file is neither read nor written, even with keys here.
    clearItem(keysPasswordAccount);
    setItem(keysGroq, keysGroqValue);
    startComputer();
    computer->syncNow();
    EXPECT_EQ(syncFileBytes(keysPath()), file);
    EXPECT_EQ(computer->keysRestored, 0);
    expectNoSecretLogged();
}

TEST_F(DocumentSyncKeysTest, TheMarkerOfAMovedAccountStopsEveryPassHere)
{
    const QByteArray file = keyFileFromElsewhere(keysPassword);
    setItem(keysPasswordAccount, keysPassword.toUtf8());
    setItem(keysGroq, keysGroqValue);
    startComputer();
    computer->addNote(QStringLiteral("Note"));
    const QByteArray data = envelopeWithNotes(9, {QStringLiteral("Ailleurs")});
    putSyncFile(syncDataPath(), data);
    ASSERT_TRUE(await(SyncFolderDocuments::writeCloudKitMarker()).has_value());
    computer->syncNow();
    EXPECT_EQ(syncFileBytes(syncDataPath()), data);
    EXPECT_EQ(syncFileBytes(keysPath()), file);
    EXPECT_TRUE(computer->controller.lockedByCloudKitMigration());
    EXPECT_EQ(SharedDefaults::boolean(SharedDefaultsKey::cloudKitAdoptPending), std::optional<bool>(true));
    EXPECT_EQ(computer->controller.lastMessage(),
              QStringLiteral("Ce compte est passé à la synchronisation continue. Termine la mise à jour sur cet "
                             "appareil pour reprendre la synchro."));
    EXPECT_EQ(computer->noteTitles(), QStringList({QStringLiteral("Note")}));
    EXPECT_EQ(computer->controller.lastSyncedAt(), std::nullopt);
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral("[SYNC] SYNC verrouillée : marqueur CloudKit présent")));

    // Once this computer has moved too, a pass only keeps the key file.
    SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitMigrated);
    computer->messages.clear();
    computer->syncNow();
    EXPECT_EQ(syncFileBytes(syncDataPath()), data);
    EXPECT_NE(syncFileBytes(keysPath()), file);
    EXPECT_TRUE(computer->messages.isEmpty());
    EXPECT_EQ(computer->controller.lastSyncedAt(), std::nullopt);
    expectNoSecretLogged();
}

} // namespace
