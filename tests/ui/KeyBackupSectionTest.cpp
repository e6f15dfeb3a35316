// The key backup's section and sheets over a real keyring (gnome-keyring on a private bus)
// and a real store file.
#include "ui/settings/KeyBackupSection.h"

#include "backup/SecretsBackupService.h"
#include "base/SettingsSuite.h"
#include "core/KeychainManager.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "support/Await.h"
#include "support/PrivateSecretService.h"
#include "support/SignalRecorder.h"
#include "support/TestEnvironment.h"
#include "sync/SyncFolder.h"
#include "ui/settings/KeyBackupSheet.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// The same service name the KeychainManager uses, so entries written here by the command-line tool
// are the ones it reads.
const QString kService = QString::fromLatin1(KeychainManager::service);
const QString kGroq = QStringLiteral("murmelbrook.groq.apikey");
const QString kPassword = QStringLiteral("correct horse");

} // namespace

// Each test starts with a sync folder, one Groq key in the keyring and no backup. Sheets are
// driven through their real fields and buttons, and the keyring is checked from outside the code
// under test.
class KeyBackupSectionTest : public ::testing::Test {
protected:
    // Declared first so that the private keyring service is built before the keychain that talks
    // to it and destroyed after it.
    test::PrivateSecretService secrets;
    KeychainManager keychain{std::make_shared<LibsecretSecretStore>()};
    std::shared_ptr<ModelContainer> container;
    std::unique_ptr<KeyBackupSection> section;

    void SetUp() override
    {
        ASSERT_TRUE(secrets.isReady()) << "gnome-keyring on a private bus";
        const QString syncRoot = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("SyncFolder"));
        QDir().mkpath(syncRoot);
        // Set before the container and the section are made, so that both start with the folder
        // known.
        SettingsSuite::standard().setString(SyncFolder::rootKey, syncRoot);
        auto made = ModelStore::makeCloudContainer();
        ASSERT_TRUE(made.has_value());
        container = *made;
        // The key is written by the external tool and not through the KeychainManager, so it
        // stands for a key that was already there.
        secrets.secretTool({QStringLiteral("store"), QStringLiteral("--label=groq"), QStringLiteral("service"),
                            kService, QStringLiteral("account"), kGroq},
                           "gsk_live_0123456789");
        section = std::make_unique<KeyBackupSection>(keychain, &container->mainContext());
        section->show();
    }

    // The section was given the keychain and the container's context, so it is destroyed while
    // both still exist.
    void TearDown() override { section.reset(); }

    // Reads the keyring directly, so a check doesn't depend on what the KeychainManager or the
    // section reports.
    QByteArray groqKey()
    {
        return secrets.secretTool(
            {QStringLiteral("lookup"), QStringLiteral("service"), kService, QStringLiteral("account"), kGroq});
    }

    // Fills the fields in their order: password then confirmation on the backup sheet, the
    // password alone on the restore sheet. There must be no more values than fields.
    void type(KeyBackupSheet* sheet, const QStringList& values)
    {
        for (int i = 0; i < values.size(); ++i)
            sheet->fields().at(i)->setText(values.at(i));
    }

    // Runs the sheet's primary action and waits for its outcome.
    bool runSheet(KeyBackupSheet* sheet)
    {
        // Recording starts before the click, so that an outcome can't be missed. The signal comes
        // after a failure as well, which is why the result is read from success().
        test::SignalRecorder ran(sheet, &KeyBackupSheet::ranOnce);
        sheet->primaryButton()->click();
        EXPECT_TRUE(test::spinUntil([&] { return ran.count() == 1; }, 20s));
        return sheet->success();
    }

    // Makes a complete first backup through the sheet, then waits until the section shows it.
    // Returns void because the ASSERT macros leave the function with a plain return.
    void backUp()
    {
        section->backUpButton()->click();
        KeyBackupSheet* sheet = section->sheet();
        ASSERT_TRUE(sheet);
        type(sheet, {kPassword, kPassword});
        ASSERT_TRUE(runSheet(sheet));
        // The key file went into the profile's sync folder, and the sheet says so.
        EXPECT_EQ(sheet->messageLabel()->text(),
                  QStringLiteral("Clés sauvegardées dans le dossier de synchronisation ✓"));
        // The sheet closes itself 1.5 s later and the section reloads.
        test::SignalRecorder reloaded(section.get(), &KeyBackupSection::stateReloaded);
        // The 5 s limit leaves room for the sheet's delay as well as for the reload that follows
        // it.
        ASSERT_TRUE(test::spinUntil([&] { return reloaded.count() == 1; }, 5s));
        EXPECT_FALSE(section->sheet());
    }
};

// Covers the state without a backup, then the rule that enables the sheet's button, and last the
// keyboard path around that button.
TEST_F(KeyBackupSectionTest, TheBackUpSheetWantsTwoEqualPasswordsToTheCharacter)
{
    EXPECT_FALSE(section->backupPresent());
    EXPECT_TRUE(section->backUpButton()->isVisible());
    EXPECT_FALSE(section->updateButton()->isVisible());
    section->backUpButton()->click();
    KeyBackupSheet* sheet = section->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    struct Case {
        QString password;
        QString confirmation;
        bool enabled;
    };
    // Two empty fields are equal but not accepted. "abc" against "abc " shows that the trailing
    // space counts, and "a" twice that a single character is enough.
    const Case cases[] = {{"", "", false}, {"abc", "abc ", false}, {"abc", "abd", false}, {"a", "a", true}};
    for (const Case& c : cases) {
        type(sheet, {c.password, c.confirmation});
        EXPECT_EQ(sheet->primaryButton()->isEnabled(), c.enabled) << c.confirmation.toStdString();
    }
    // Return in the confirmation does nothing while the fields do not pass.
    type(sheet, {QStringLiteral("abc"), QStringLiteral("abc ")});
    // Return doesn't pass through the button, so its disabled state alone would not stop a run;
    // the same rule has to hold here.
    Q_EMIT sheet->fields().last()->returnPressed();
    // Nothing is expected to happen, so there is no signal to wait for; the pause gives a run
    // started by mistake time to show a message.
    test::spinFor(200ms);
    EXPECT_TRUE(sheet->messageLabel()->isHidden());
    EXPECT_FALSE(section->backupPresent());
}

// No backup was made in this test, so no password is remembered. The update must then ask for one,
// without presenting that as an error.
TEST_F(KeyBackupSectionTest, UpdateWithoutAStoredPasswordOpensTheEmptySheet)
{
    section->updateBackup();
    ASSERT_TRUE(test::spinUntil([&] { return section->sheet() != nullptr; }, 10s));
    EXPECT_EQ(section->sheet()->kind(), KeyBackupSheet::Kind::backUp);
    for (QLineEdit* field : section->sheet()->fields())
        EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(section->sheet()->messageLabel()->isHidden());
    EXPECT_TRUE(section->feedbackLabel()->isHidden());
}

// After a first backup the password is remembered, so updating runs from the section itself and no
// sheet opens.
TEST_F(KeyBackupSectionTest, BackUpThenUpdateWithTheRememberedPassword)
{
    backUp();
    EXPECT_TRUE(section->backupPresent());
    EXPECT_TRUE(section->updateButton()->isVisible());
    EXPECT_FALSE(section->backUpButton()->isVisible());
    EXPECT_EQ(section->dateLabel()->text(), QStringLiteral("à l'instant"));
    // Taken before the click, so that the check is on a step of exactly one and not on a fixed
    // number.
    const int revision = section->revision();
    test::SignalRecorder reloaded(section.get(), &KeyBackupSection::stateReloaded);
    section->updateButton()->click();
    ASSERT_TRUE(test::spinUntil([&] { return reloaded.count() == 1; }, 20s));
    EXPECT_FALSE(section->sheet());
    EXPECT_EQ(section->revision(), revision + 1);
    EXPECT_EQ(section->feedbackLabel()->text(), QStringLiteral("Sauvegarde mise à jour ✓"));
    // The confirmation goes away by itself; no click or reload is made to hide it.
    ASSERT_TRUE(test::spinUntil([&] { return section->feedbackLabel()->isHidden(); }, 4s));
}

// Runs the same sheet twice, first with a wrong password and then with the right one, and checks
// the keyring after each.
TEST_F(KeyBackupSectionTest, AWrongRestorePasswordIsShownInRedAndLeavesTheKeyring)
{
    backUp();
    section->openSheet(KeyBackupSheet::Kind::restore);
    KeyBackupSheet* sheet = section->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->kind(), KeyBackupSheet::Kind::restore);
    EXPECT_FALSE(sheet->primaryButton()->isEnabled());
    // The key is changed behind the sheet: a failed restore must not write the backup's.
    secrets.secretTool({QStringLiteral("store"), QStringLiteral("--label=groq"), QStringLiteral("service"), kService,
                        QStringLiteral("account"), kGroq},
                       "gsk_newer");
    type(sheet, {QStringLiteral("wrong")});
    EXPECT_FALSE(runSheet(sheet));
    EXPECT_EQ(sheet->messageLabel()->text(), QStringLiteral("Mot de passe de la sauvegarde incorrect."));
    EXPECT_EQ(sheet->messageLabel()->palette().color(QPalette::WindowText), SettingsSection::red());
    // Still the newer value: had the failed attempt written anything, the key from the backup
    // would be here.
    EXPECT_EQ(groqKey(), QByteArray("gsk_newer"));
    EXPECT_TRUE(sheet->isVisible());
    // The sheet stays open after a failure, so the password can be typed again in the same one.
    // runSheet() records afresh, so the first outcome isn't counted.
    type(sheet, {kPassword});
    EXPECT_TRUE(runSheet(sheet));
    // A restore that succeeds replaces the newer key with the one the backup held.
    EXPECT_EQ(groqKey(), QByteArray("gsk_live_0123456789"));
    EXPECT_TRUE(sheet->messageLabel()->text().startsWith(QStringLiteral("Clés restaurées dans le trousseau")))
        << qPrintable(sheet->messageLabel()->text());
}

// Deleting concerns the backup alone: the section returns to its first state, while the key in the
// keyring keeps its value.
TEST_F(KeyBackupSectionTest, DeletingKeepsTheKeysAndShowsTheNoBackupState)
{
    backUp();
    section->deleteButton()->click();
    QMessageBox* dialog = section->deleteDialog();
    ASSERT_TRUE(dialog);
    test::SignalRecorder reloaded(section.get(), &KeyBackupSection::stateReloaded);
    QPushButton* remove = nullptr;
    // The button is found by its label, since the dialog has others and their order isn't fixed.
    for (QAbstractButton* b : dialog->buttons()) {
        if (b->text() == QStringLiteral("Supprimer"))
            remove = qobject_cast<QPushButton*>(b);
    }
    ASSERT_TRUE(remove);
    remove->click();
    ASSERT_TRUE(test::spinUntil([&] { return reloaded.count() == 1; }, 20s));
    EXPECT_FALSE(section->backupPresent());
    EXPECT_TRUE(section->backUpButton()->isVisible());
    EXPECT_TRUE(section->feedbackLabel()->isHidden());
    EXPECT_EQ(groqKey(), QByteArray("gsk_live_0123456789"));
}

} // namespace tirn

namespace tirn {

// Checks the wording of the section in both states, first with no sync folder set and then with
// one.
TEST_F(KeyBackupSectionTest, WithoutASyncFolderNoTextSendsTheUserToOne)
{
    // Gathers the text of every label and button at the moment of the call, so a sentence is found
    // wherever in the section it stands.
    const auto texts = [&] {
        QStringList all;
        for (QLabel* label : section->findChildren<QLabel*>())
            all << label->text();
        for (QPushButton* button : section->findChildren<QPushButton*>())
            all << button->text();
        return all.join(QLatin1Char('\n'));
    };
    SettingsSuite::standard().remove(SyncFolder::rootKey);
    // Hiding and showing the section makes it read the setting again; the change of setting alone
    // is not relied on.
    section->hide();
    section->show();
    EXPECT_FALSE(texts().contains(QStringLiteral("dans le dossier de synchronisation"))) << texts().toStdString();
    EXPECT_EQ(section->backUpButton()->text(), QStringLiteral("Sauvegarder mes clés…"));

    const QTemporaryDir folder;
    SettingsSuite::standard().setString(SyncFolder::rootKey, folder.path());
    section->hide();
    section->show();
    EXPECT_EQ(section->backUpButton()->text(),
              QStringLiteral("Sauvegarder mes clés dans le dossier de synchronisation…"));
    // The temporary folder is deleted when the test ends, so the shared setting must not go on
    // naming it.
    SettingsSuite::standard().remove(SyncFolder::rootKey);
}

} // namespace tirn
