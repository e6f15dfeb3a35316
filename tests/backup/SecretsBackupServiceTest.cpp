// The key backup over a real Secret Service (a private gnome-keyring per test) and a real
// store file.
#include "backup/SecretsBackupService.h"

#include "PrivateKeyring.h"
#include "backup/KeyBackupCrypto.h"
#include "base/SqliteDatabase.h"
#include "core/KeychainManager.h"
#include "model/KeyBackup.h"
#include "model/Note.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

const QString kService = QString::fromLatin1(KeychainManager::service);
const QString kGroq = QStringLiteral("murmelbrook.groq.apikey");
const QString kAnthropic = QStringLiteral("murmelbrook.anthropic.apikey");
const QString kOpenAI = QStringLiteral("murmelbrook.openai.apikey");
const QString kPassword = QStringLiteral("correct horse ☃");

class SecretsBackupServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_keyring.start()) << "the private keyring did not start";
        const QString syncRoot = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("SyncFolder"));
        QDir().mkpath(syncRoot);
        SettingsSuite::standard().setString(SyncFolder::rootKey, syncRoot);
        m_keychain = std::make_unique<KeychainManager>(std::make_shared<LibsecretSecretStore>());
        openStore();
        m_service = std::make_unique<SecretsBackupService>(*m_keychain);
        m_service->configure(&m_container->mainContext());
        setKey(kGroq, "gsk_live_0123456789");
        setKey(kAnthropic, "sk-ant-api03-\"quoted\"-é");
        setKey(kOpenAI, ""); // an empty item is no key
    }

    void openStore()
    {
        auto container = ModelStore::makeCloudContainer();
        ASSERT_TRUE(container.has_value());
        m_container = *container;
    }

    void setKey(const QString& account, const QByteArray& value)
    {
        m_keyring.secretTool({QStringLiteral("store"), QStringLiteral("--label=") + account, QStringLiteral("service"),
                              kService, QStringLiteral("account"), account},
                             value);
    }
    QByteArray key(const QString& account) const
    {
        return m_keyring.secretTool(
            {QStringLiteral("lookup"), QStringLiteral("service"), kService, QStringLiteral("account"), account});
    }

    // What another device makes of a key file, from the README alone.
    std::optional<QJsonObject> openElsewhere(const QByteArray& keysBlob, const QString& password)
    {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {test::TestEnvironment::sourceDir() + QStringLiteral("/tests/backup/open_key_backup.py"),
                      test::TestEnvironment::sourceDir() + QStringLiteral("/README.md"), password});
        python.write(keysBlob);
        python.closeWriteChannel();
        EXPECT_TRUE(python.waitForFinished(30000));
        if (python.exitCode() != 0) {
            ADD_FAILURE() << python.readAllStandardError().toStdString();
            return std::nullopt;
        }
        return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    }

    static QString keyFilePath()
    {
        return QDir(*SyncFolder::standard().root())
            .filePath(QStringLiteral("Documents/") + SyncFolderDocuments::keysFileName);
    }
    static QByteArray keyFile()
    {
        QFile f(keyFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The folder's key file as another computer (or a damaged copy) leaves it.
    static void writeKeyFile(const QByteArray& bytes)
    {
        QFile file(keyFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    Expected<void, SecretsBackupError> backUp(const QString& password)
    {
        return test::await(m_service->backUp(password));
    }
    Expected<SecretsBackupService::BackupSource, SecretsBackupError> restore(const QString& password)
    {
        return test::await(m_service->restoreFromCurrentBackup(password));
    }

    test::PrivateKeyring m_keyring;
    std::unique_ptr<KeychainManager> m_keychain;
    std::shared_ptr<ModelContainer> m_container;
    std::unique_ptr<SecretsBackupService> m_service;
};

const QJsonObject expectedKeys{{kAnthropic, QStringLiteral("sk-ant-api03-\"quoted\"-é")},
                               {kGroq, QStringLiteral("gsk_live_0123456789")}};

TEST_F(SecretsBackupServiceTest, BackupRowAndKeyFileOpenOnAnotherDeviceFromTheReadmeAlone)
{
    ASSERT_TRUE(backUp(kPassword));
    const auto row = m_service->currentBackup();
    ASSERT_TRUE(row);
    const QByteArray plaintext = QJsonDocument(expectedKeys).toJson(QJsonDocument::Compact);
    EXPECT_EQ(row->salt.size(), 32);
    EXPECT_EQ(row->verifier.size(), 32);
    EXPECT_EQ(row->encryptedPayload.size(), 12 + plaintext.size() + 16);
    EXPECT_FALSE(row->encryptedPayload.contains("gsk_live"));
    EXPECT_EQ(m_service->lastBackupDate(), std::optional<QDateTime>(row->updatedAt));
    // The password is remembered for later backups.
    EXPECT_EQ(key(QStringLiteral("murmelbrook.backup.password")), kPassword.toUtf8());
    EXPECT_EQ(test::await(m_service->storedBackupPassword()), std::optional<QString>(kPassword));
    EXPECT_TRUE(test::await(m_service->hasAnySecret()));

    // The stored row is the key file's form too.
    const QByteArray rowAsFile =
        SecretsBackupService::KeysBlob{row->salt, row->verifier, row->encryptedPayload}.encode();
    EXPECT_EQ(openElsewhere(rowAsFile, kPassword), std::optional<QJsonObject>(expectedKeys));

    const auto blob = test::await(m_service->encryptKeys(kPassword));
    ASSERT_TRUE(blob);
    EXPECT_TRUE(blob->startsWith("{\"salt\":\""));
    EXPECT_EQ(openElsewhere(*blob, kPassword), std::optional<QJsonObject>(expectedKeys));
    const auto keys = test::await(m_service->decryptKeys(*blob, kPassword));
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->value(kGroq), QStringLiteral("gsk_live_0123456789"));
    EXPECT_EQ(keys->size(), 2);
    // A fresh salt and nonce each time.
    const auto again = SecretsBackupService::KeysBlob::decode(*test::await(m_service->encryptKeys(kPassword)));
    ASSERT_TRUE(again);
    EXPECT_NE(again->salt, SecretsBackupService::KeysBlob::decode(*blob)->salt);
}

TEST_F(SecretsBackupServiceTest, WrongPasswordAndDamagedPayloadLeaveTheKeyringUntouched)
{
    ASSERT_TRUE(backUp(kPassword));
    setKey(kGroq, "gsk_changed_since");

    const auto wrong = restore(QStringLiteral("correct horse"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code, SecretsBackupError::Code::incorrectPassword);
    EXPECT_EQ(wrong.error().localizedDescription(), QStringLiteral("Mot de passe de la sauvegarde incorrect."));
    EXPECT_EQ(key(kGroq), QByteArray("gsk_changed_since"));

    // Without a key file in the sync folder, the row is the backup.
    ASSERT_TRUE(QFile::remove(keyFilePath()));
    auto row = m_service->currentBackup();
    row->encryptedPayload[20] = char(row->encryptedPayload[20] ^ 0x01);
    ASSERT_TRUE(m_container->mainContext().save().has_value());
    const auto damaged = restore(kPassword);
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().localizedDescription(), QStringLiteral("Impossible de déchiffrer la sauvegarde."));
    EXPECT_EQ(key(kGroq), QByteArray("gsk_changed_since"));
    row->encryptedPayload = row->encryptedPayload.left(27); // shorter than nonce and tag
    EXPECT_EQ(restore(kPassword).error().code, SecretsBackupError::Code::decryptionFailed);

    // The key file: an altered ciphertext fails to authenticate; a missing member fails to decode.
    const QByteArray blob = *test::await(m_service->encryptKeys(kPassword));
    auto parts = *SecretsBackupService::KeysBlob::decode(blob);
    parts.ciphertext[13] = char(parts.ciphertext[13] ^ 0x80);
    EXPECT_EQ(test::await(m_service->decryptKeys(parts.encode(), kPassword)).error().code,
              SecretsBackupError::Code::authenticationFailed);
    QJsonObject noVerifier = QJsonDocument::fromJson(blob).object();
    noVerifier.remove(QStringLiteral("verifier"));
    EXPECT_EQ(test::await(m_service->decryptKeys(QJsonDocument(noVerifier).toJson(), kPassword)).error().code,
              SecretsBackupError::Code::invalidDocument);
    EXPECT_EQ(test::await(m_service->restoreKeys(blob, QStringLiteral("nope"))).error().code,
              SecretsBackupError::Code::incorrectPassword);
    EXPECT_EQ(key(kGroq), QByteArray("gsk_changed_since"));

    // The portable form restores, and so does the row once backed up again.
    ASSERT_TRUE(test::await(m_service->restoreKeys(blob, kPassword)));
    EXPECT_EQ(key(kGroq), QByteArray("gsk_changed_since")); // sealed after the change
    setKey(kGroq, "gsk_other");
    ASSERT_TRUE(backUp(kPassword));
    setKey(kGroq, "gsk_lost");
    ASSERT_TRUE(restore(kPassword));
    EXPECT_EQ(key(kGroq), QByteArray("gsk_other"));
}

TEST_F(SecretsBackupServiceTest, StoppedKeyringFailsTheBackupAndKeepsTheRow)
{
    ASSERT_TRUE(backUp(kPassword));
    const auto row = m_service->currentBackup();
    const KeyBackup before = *row;

    m_keyring.stopKeyring();
    const auto failed = backUp(QStringLiteral("another password"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, SecretsBackupError::Code::keychainFailed);
    EXPECT_FALSE(failed.error().localizedDescription().contains(QStringLiteral("gsk_")));
    EXPECT_FALSE(m_container->mainContext().hasChanges());
    EXPECT_FALSE(test::await(m_service->encryptKeys(kPassword)));

    // As stored, not only as held.
    m_service.reset();
    m_container.reset();
    openStore();
    auto rows = m_container->mainContext().fetch<KeyBackup>();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front()->salt, before.salt);
    EXPECT_EQ(rows->front()->verifier, before.verifier);
    EXPECT_EQ(rows->front()->encryptedPayload, before.encryptedPayload);
    EXPECT_EQ(rows->front()->updatedAt, before.updatedAt);
}

TEST_F(SecretsBackupServiceTest, FailedSaveLeavesNothingPendingForALaterSave)
{
    ASSERT_TRUE(backUp(kPassword));
    const KeyBackup before = *m_service->currentBackup();
    // The local store refuses any change to the row.
    const int local = m_container->storeIndex(KeyBackup::recordType());
    ASSERT_TRUE(m_container->database(local).exec(QStringLiteral(
        "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON KeyBackup BEGIN SELECT RAISE(ABORT, 'refused'); END")));

    const auto failed = backUp(QStringLiteral("new password"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, SecretsBackupError::Code::storeFailed);
    EXPECT_FALSE(failed.error().localizedDescription().contains(QStringLiteral("new password")));
    EXPECT_FALSE(m_container->mainContext().hasChanges());
    EXPECT_EQ(m_service->currentBackup()->salt, before.salt);
    // The password of the failed backup is not remembered.
    EXPECT_EQ(key(QStringLiteral("murmelbrook.backup.password")), kPassword.toUtf8());

    // An unrelated save later writes only its own change.
    ASSERT_TRUE(m_container->database(local).exec(QStringLiteral("DROP TRIGGER refuse")));
    m_container->mainContext().insert(std::make_shared<Note>(QStringLiteral("n"), QStringLiteral("c"), false));
    ASSERT_TRUE(m_container->mainContext().save().has_value());
    m_service.reset();
    m_container.reset();
    openStore();
    const auto rows = m_container->mainContext().fetch<KeyBackup>();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front()->salt, before.salt);
    EXPECT_EQ(rows->front()->encryptedPayload, before.encryptedPayload);
}

// While a long pass holds the store's saves, the backup is told done only once its row is written.
TEST_F(SecretsBackupServiceTest, ABackupDuringALongPassEndsOnceItsRowIsWritten)
{
    m_container->holdSaves();
    bool wasHeld = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!m_container->mainContext().hasChanges())
            return;
        wasHeld = true;
        watch.stop();
        m_container->releaseSaves();
    });
    watch.start(20);
    ASSERT_TRUE(backUp(kPassword));
    EXPECT_TRUE(wasHeld);
    EXPECT_FALSE(m_container->savesHeld());
    const KeyBackup made = *m_service->currentBackup();
    m_service.reset();
    m_container.reset();
    openStore();
    const auto rows = m_container->mainContext().fetch<KeyBackup>();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front()->salt, made.salt);
}

TEST_F(SecretsBackupServiceTest, LifecycleOfTheBackupRow)
{
    // Nothing before a context is given; the portable form needs none.
    SecretsBackupService unconfigured(*m_keychain);
    EXPECT_EQ(test::await(unconfigured.backUp(kPassword)).error().code, SecretsBackupError::Code::notReady);
    EXPECT_EQ(test::await(unconfigured.restoreFromCurrentBackup(kPassword)).error().code,
              SecretsBackupError::Code::noBackup);
    EXPECT_TRUE(test::await(unconfigured.encryptKeys(kPassword)));
    EXPECT_TRUE(test::await(m_service->deleteBackup())); // no backup: nothing to do

    ASSERT_TRUE(backUp(kPassword));
    const KeyBackup first = *m_service->currentBackup();
    ASSERT_TRUE(backUp(kPassword));
    const auto second = m_service->currentBackup();
    EXPECT_EQ(second->id, first.id);
    EXPECT_EQ(second->createdAt, first.createdAt);
    EXPECT_NE(second->salt, first.salt);
    EXPECT_NE(second->encryptedPayload, first.encryptedPayload);
    EXPECT_EQ(m_container->mainContext().fetchCount<KeyBackup>().value(), 1);

    EXPECT_EQ(test::await(m_service->changePassword(QStringLiteral("wrong"), QStringLiteral("new"))).error().code,
              SecretsBackupError::Code::incorrectPassword);
    ASSERT_TRUE(test::await(m_service->changePassword(kPassword, QStringLiteral("new"))));
    EXPECT_EQ(restore(kPassword).error().code, SecretsBackupError::Code::incorrectPassword);
    ASSERT_TRUE(restore(QStringLiteral("new")));
    ASSERT_TRUE(test::await(m_service->backUpWithStoredPassword()));

    ASSERT_TRUE(test::await(m_service->deleteBackup()));
    EXPECT_FALSE(m_service->currentBackup());
    EXPECT_EQ(m_container->mainContext().fetchCount<KeyBackup>().value(), 0);
    EXPECT_EQ(test::await(m_service->storedBackupPassword()), std::nullopt);
    EXPECT_EQ(test::await(m_service->backUpWithStoredPassword()).error().code,
              SecretsBackupError::Code::incorrectPassword);
}

TEST_F(SecretsBackupServiceTest, WithoutKeysAnEmptySetIsSealed)
{
    for (const QString& account : {kGroq, kAnthropic, kOpenAI})
        m_keyring.secretTool(
            {QStringLiteral("clear"), QStringLiteral("service"), kService, QStringLiteral("account"), account});
    EXPECT_FALSE(test::await(m_service->hasAnySecret()));
    ASSERT_TRUE(backUp(kPassword));
    EXPECT_EQ(m_service->currentBackup()->encryptedPayload.size(), 12 + 2 + 16); // "{}"
    ASSERT_TRUE(restore(kPassword));
    EXPECT_EQ(key(kGroq), QByteArray());
}

TEST_F(SecretsBackupServiceTest, ABackupWritesTheKeyFileAtOnceAndOnlyAChosenFolderThatIsMissingFailsIt)
{
    ASSERT_TRUE(backUp(kPassword));
    const auto written = SecretsBackupService::KeysBlob::decode(keyFile());
    ASSERT_TRUE(written) << "the key file is there without any sync pass";
    EXPECT_EQ(written->salt, m_service->currentBackup()->salt);
    EXPECT_EQ(openElsewhere(keyFile(), kPassword), std::optional<QJsonObject>(expectedKeys));

    ASSERT_TRUE(test::await(m_service->changePassword(kPassword, QStringLiteral("nouveau"))));
    EXPECT_TRUE(test::await(m_service->decryptKeys(keyFile(), QStringLiteral("nouveau"))));

    // A chosen folder that is not there: no file, no row change, the password stays.
    const KeyBackup before = *m_service->currentBackup();
    const QByteArray fileBefore = keyFile();
    SettingsSuite::standard().setString(SyncFolder::rootKey, test::TestEnvironment::root() + QStringLiteral("/absent"));
    const auto failed = backUp(QStringLiteral("autre"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, SecretsBackupError::Code::folderUnavailable);
    EXPECT_EQ(
        failed.error().localizedDescription(),
        QStringLiteral("Aucun dossier de synchronisation disponible — choisis-en un dans Réglages › Synchronisation."));
    EXPECT_EQ(m_service->currentBackup()->salt, before.salt);
    EXPECT_FALSE(m_container->mainContext().hasChanges());
    EXPECT_EQ(key(QStringLiteral("murmelbrook.backup.password")), QByteArray("nouveau"));
    EXPECT_FALSE(QFileInfo::exists(test::TestEnvironment::root() + QStringLiteral("/absent")));
    // No folder chosen at all: the row alone keeps the keys on this computer.
    SettingsSuite::standard().setString(SyncFolder::rootKey, QString());
    ASSERT_TRUE(backUp(QStringLiteral("autre")));
    EXPECT_NE(m_service->currentBackup()->salt, before.salt);
}

TEST_F(SecretsBackupServiceTest, ARestoreWithoutARowHereTakesTheKeyFileOfTheSyncFolder)
{
    // Another computer's service, on a store of its own that holds no backup row.
    SecretsBackupService elsewhere(*m_keychain);
    const auto none = test::await(elsewhere.restoreFromCurrentBackup(kPassword));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, SecretsBackupError::Code::noBackup);
    EXPECT_EQ(none.error().localizedDescription(),
              QStringLiteral("Aucune sauvegarde des clés dans le dossier de synchronisation."));

    ASSERT_TRUE(backUp(kPassword));
    setKey(kGroq, "gsk_lost");
    EXPECT_EQ(test::await(elsewhere.restoreFromCurrentBackup(QStringLiteral("faux"))).error().code,
              SecretsBackupError::Code::incorrectPassword);
    EXPECT_EQ(key(kGroq), QByteArray("gsk_lost"));
    ASSERT_TRUE(test::await(elsewhere.restoreFromCurrentBackup(kPassword)));
    EXPECT_EQ(key(kGroq), QByteArray("gsk_live_0123456789"));
    EXPECT_EQ(key(QStringLiteral("murmelbrook.backup.password")), kPassword.toUtf8());
}

// Another computer rewrote the folder's key file under its own password: the password of this
// computer's backup still opens that backup, the other computer's opens the file, and the
// answer says which one it opened; a password neither takes changes nothing.
TEST_F(SecretsBackupServiceTest, EachBackupThatExistsIsTriedAndTheOneThePasswordOpenedIsNamed)
{
    using Source = SecretsBackupService::BackupSource;
    ASSERT_TRUE(backUp(kPassword));
    setKey(kGroq, "gsk_other_computer");
    const auto elsewhere = test::await(m_service->encryptKeys(QStringLiteral("l'autre ordinateur")));
    ASSERT_TRUE(elsewhere);
    ASSERT_NO_FATAL_FAILURE(writeKeyFile(*elsewhere));

    setKey(kGroq, "gsk_lost");
    const auto wrong = restore(QStringLiteral("ni l'un ni l'autre"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code, SecretsBackupError::Code::incorrectPassword);
    EXPECT_EQ(key(kGroq), QByteArray("gsk_lost"));

    const struct {
        QString password;
        Source source;
        QByteArray groq;
    } cases[] = {{kPassword, Source::thisComputer, "gsk_live_0123456789"},
                 {QStringLiteral("l'autre ordinateur"), Source::syncFolder, "gsk_other_computer"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        setKey(kGroq, "gsk_lost");
        const auto restored = restore(c.password);
        ASSERT_TRUE(restored) << restored.error().localizedDescription().toStdString();
        EXPECT_EQ(*restored, c.source);
        EXPECT_EQ(key(kGroq), c.groq);
        EXPECT_EQ(key(QStringLiteral("murmelbrook.backup.password")), c.password.toUtf8());
    }
}

// Each computer rewrites the folder's key file with its own keys, most often under the one
// password the user has everywhere: that password brings back this computer's own backup, not
// the keys another computer wrote last.
TEST_F(SecretsBackupServiceTest, OnePasswordForBothBackupsBringsBackThisComputersKeys)
{
    ASSERT_TRUE(backUp(kPassword));
    setKey(kGroq, "gsk_other_computer");
    const auto elsewhere = test::await(m_service->encryptKeys(kPassword));
    ASSERT_TRUE(elsewhere);
    ASSERT_NO_FATAL_FAILURE(writeKeyFile(*elsewhere));

    setKey(kGroq, "gsk_lost");
    const auto restored = restore(kPassword);
    ASSERT_TRUE(restored) << restored.error().localizedDescription().toStdString();
    EXPECT_EQ(*restored, SecretsBackupService::BackupSource::thisComputer);
    EXPECT_EQ(key(kGroq), QByteArray("gsk_live_0123456789"));
}

// A key file that is no backup says nothing of the password: a password that does not open
// this computer's backup is told as wrong; without a backup here, the file is what is wrong.
TEST_F(SecretsBackupServiceTest, AnUnreadableKeyFileLeavesAWrongPasswordToldAsWrong)
{
    ASSERT_TRUE(backUp(kPassword));
    ASSERT_NO_FATAL_FAILURE(writeKeyFile(QByteArray("{\"salt\":")));
    setKey(kGroq, "gsk_lost");

    const auto wrong = restore(QStringLiteral("faux"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code, SecretsBackupError::Code::incorrectPassword);
    EXPECT_EQ(wrong.error().localizedDescription(), QStringLiteral("Mot de passe de la sauvegarde incorrect."));
    EXPECT_EQ(key(kGroq), QByteArray("gsk_lost"));

    const auto restored = restore(kPassword);
    ASSERT_TRUE(restored) << restored.error().localizedDescription().toStdString();
    EXPECT_EQ(*restored, SecretsBackupService::BackupSource::thisComputer);
    EXPECT_EQ(key(kGroq), QByteArray("gsk_live_0123456789"));

    SecretsBackupService withoutRow(*m_keychain);
    EXPECT_EQ(test::await(withoutRow.restoreFromCurrentBackup(QStringLiteral("faux"))).error().code,
              SecretsBackupError::Code::invalidDocument);
}

TEST(KeyBackupCrypto, LabelsAndSealedBoxForm)
{
    EXPECT_EQ(std::strlen(KeyBackupCrypto::verifierLabel), 27u);
    EXPECT_EQ(std::strlen(KeyBackupCrypto::keyLabel), 29u);
    const QByteArray salt(32, '\x07');
    const auto key = KeyBackupCrypto::deriveKey(QStringLiteral("pw"), salt);
    ASSERT_TRUE(key);
    EXPECT_NE(*key, *KeyBackupCrypto::deriveVerifier(QStringLiteral("pw"), salt));
    EXPECT_TRUE(KeyBackupCrypto::verifierMatches(QString(), salt, *KeyBackupCrypto::deriveVerifier(QString(), salt)));
    EXPECT_FALSE(KeyBackupCrypto::verifierMatches(QStringLiteral("pw"), salt, QByteArray(31, 'x')));
    const auto box = KeyBackupCrypto::seal(*key, "{}");
    ASSERT_TRUE(box);
    EXPECT_EQ(KeyBackupCrypto::open(*key, *box), std::optional<QByteArray>("{}"));
    EXPECT_FALSE(KeyBackupCrypto::open(*key, box->left(27)).has_value());
}

} // namespace
