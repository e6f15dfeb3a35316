// Two profiles (two processes, each with its data folders and its own Secret Service) sharing
// one sync folder: the key backup made in the settings of one is restored in the settings of
// the other, which has none of its own, and the keys section of the restoring profile shows the
// keys at once; a profile with a backup of its own gets its own keys back.
#include "backup/DocumentSyncFixture.h"
#include "backup/SecretsBackupService.h"
#include "core/KeychainManager.h"
#include "core/SecretsVault.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelStore.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "support/Await.h"
#include "support/PrivateSecretService.h"
#include "support/SignalRecorder.h"
#include "sync/ComputerProcess.h"
#include "ui/settings/APIKeysSection.h"
#include "ui/settings/KeyBackupSection.h"
#include "ui/settings/KeyBackupSheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

const QString profilesService = QString::fromLatin1(KeychainManager::service);
const QString profilesGroq = QStringLiteral("murmelbrook.groq.apikey");
const QString profilesOpenAI = QStringLiteral("murmelbrook.openai.apikey");
const QString profilesPasswordAccount = QStringLiteral("murmelbrook.backup.password");
const QString profilesPassword = QStringLiteral("même mot de passe ☃");
const QByteArray groqOfFirst = "gsk_profile_one_0123";
const QByteArray openAIOfSecond = "sk-profile-two-4567";

// One profile's settings: its keyring, its store, the key backup block and the keys section.
struct SettingsProfile {
    test::PrivateSecretService secrets;
    KeychainManager keychain{std::make_shared<LibsecretSecretStore>()};
    SecretsVault vault{&keychain};
    std::shared_ptr<ModelContainer> container = *ModelStore::makeCloudContainer();
    KeyBackupSection backupBlock{keychain, &container->mainContext()};
    APIKeysSection keysSection{vault, keychain};

    SettingsProfile()
    {
        backupBlock.show();
        keysSection.show();
    }

    void setItem(const QString& account, const QByteArray& value)
    {
        secrets.secretTool({QStringLiteral("store"), QStringLiteral("--label=") + account, QStringLiteral("service"),
                            profilesService, QStringLiteral("account"), account},
                           value);
    }
    QByteArray item(const QString& account) const
    {
        return secrets.secretTool(
            {QStringLiteral("lookup"), QStringLiteral("service"), profilesService, QStringLiteral("account"), account});
    }
    QString shownKey(KeychainKey key) const { return keysSection.field(key)->text(); }

    // Opens a sheet of the block, types the password (twice for a backup) and runs it.
    QString runSheet(KeyBackupSheet::Kind kind)
    {
        KeyBackupSheet* sheet = backupBlock.openSheet(kind);
        EXPECT_TRUE(sheet);
        if (!sheet)
            return {};
        for (QLineEdit* field : sheet->fields())
            field->setText(profilesPassword);
        test::SignalRecorder ran(sheet, &KeyBackupSheet::ranOnce);
        sheet->primaryButton()->click();
        EXPECT_TRUE(test::spinUntil([&] { return ran.count() == 1; }, 30s));
        const QString message = sheet->messageLabel()->text();
        test::SignalRecorder reloaded(&backupBlock, &KeyBackupSection::stateReloaded);
        sheet->reject();
        EXPECT_TRUE(test::spinUntil([&] { return reloaded.count() == 1 && !backupBlock.sheet(); }, 5s));
        return message;
    }
};

QString sharedKeyFilePath()
{
    return QDir(test::syncDocuments()).filePath(SyncFolderDocuments::keysFileName);
}

} // namespace

// The second profile: "sheet" restores with the block's sheet, then adds a key and backs up;
// "pass" has only the password and gets the keys from a document sync pass.
TEST(KeyBackupTwoProfiles, Child)
{
    const QByteArray role = qgetenv("TIRN_MIRROR_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "runs only as the child of the two-profile test";
    test::becomeComputer(qEnvironmentVariable("TIRN_MIRROR_ROOT"));
    SettingsSuite::standard().setString(SyncFolder::rootKey, qEnvironmentVariable("TIRN_MIRROR_SYNC"));
    SettingsProfile second;
    ASSERT_TRUE(second.secrets.isReady());
    EXPECT_FALSE(second.backupBlock.backupPresent());
    EXPECT_TRUE(second.shownKey(KeychainKey::groqAPIKey).isEmpty());

    if (role == "sheet") {
        EXPECT_EQ(second.runSheet(KeyBackupSheet::Kind::restore),
                  QStringLiteral("Clés restaurées dans le trousseau de la session depuis le fichier de clés du "
                                 "dossier de synchronisation ✓"));
        EXPECT_EQ(second.item(profilesGroq), groqOfFirst);
        EXPECT_TRUE(test::spinUntil(
            [&] { return second.shownKey(KeychainKey::groqAPIKey) == QString::fromUtf8(groqOfFirst); }));

        second.setItem(profilesOpenAI, openAIOfSecond);
        EXPECT_EQ(second.runSheet(KeyBackupSheet::Kind::backUp),
                  QStringLiteral("Clés sauvegardées dans le dossier de synchronisation ✓"));
        EXPECT_TRUE(second.backupBlock.backupPresent());
    } else {
        second.setItem(profilesPasswordAccount, profilesPassword.toUtf8());
        SecretsBackupService backup(second.keychain);
        test::SyncComputer computer(&backup);
        backup.configure(&computer.context());
        computer.syncNow();
        EXPECT_EQ(computer.keysRestored, 1);
        EXPECT_TRUE(test::spinUntil([&] {
            return second.shownKey(KeychainKey::groqAPIKey) == QString::fromUtf8(groqOfFirst)
                && second.shownKey(KeychainKey::openAIAPIKey) == QString::fromUtf8(openAIOfSecond);
        }));
    }
}

TEST(KeyBackupTwoProfilesTest, TwoProfilesSharingASyncFolderRestoreEachOthersKeys)
{
    const QString syncRoot = test::chooseDocumentSyncFolder();
    SettingsProfile first;
    ASSERT_TRUE(first.secrets.isReady());
    first.setItem(profilesGroq, groqOfFirst);

    // Saved: the key file is in the sync folder at once, before any sync pass.
    EXPECT_EQ(first.runSheet(KeyBackupSheet::Kind::backUp),
              QStringLiteral("Clés sauvegardées dans le dossier de synchronisation ✓"));
    ASSERT_TRUE(first.backupBlock.backupPresent());
    ASSERT_TRUE(QFileInfo::exists(sharedKeyFilePath()));

    const QString root = test::TestEnvironment::root();
    ASSERT_EQ(test::runChild(QStringLiteral("KeyBackupTwoProfiles.Child"), QStringLiteral("sheet"),
                             root + QStringLiteral("/second"), syncRoot),
              0);

    // The second profile rewrote the key file with its own keys, under the same password: the
    // first profile's restore brings back its own backup, not what the second wrote last.
    first.setItem(profilesGroq, "gsk_lost");
    EXPECT_EQ(
        first.runSheet(KeyBackupSheet::Kind::restore),
        QStringLiteral("Clés restaurées dans le trousseau de la session depuis la sauvegarde de cet ordinateur ✓"));
    EXPECT_EQ(first.item(profilesGroq), groqOfFirst);
    EXPECT_TRUE(first.item(profilesOpenAI).isEmpty());
    EXPECT_TRUE(
        test::spinUntil([&] { return first.shownKey(KeychainKey::groqAPIKey) == QString::fromUtf8(groqOfFirst); }));

    // A third profile that knows only the password gets both keys from a sync pass.
    ASSERT_EQ(test::runChild(QStringLiteral("KeyBackupTwoProfiles.Child"), QStringLiteral("pass"),
                             root + QStringLiteral("/third"), syncRoot),
              0);
}

} // namespace tirn
