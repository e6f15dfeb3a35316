// The settings form over a keyring of the test's own (a real gnome-keyring on a private bus),
// with the vendors' key checks answered by fake servers on 127.0.0.1.
#include "ui/settings/SettingsView.h"

#include "backup/DocumentSync.h"
#include "base/SettingsSuite.h"
#include "core/KeychainManager.h"
#include "core/SecretsVault.h"
#include "core/SharedDefaults.h"
#include "dictation/DictationShortcuts.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelStore.h"
#include "platform/GlobalShortcuts.h"
#include "platform/LaunchAtLogin.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "platform/null/NullKeyGrabber.h"
#include "speech/APIKeyVerifier.h"
#include "speech/CloudEndpoints.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/PrivateSecretService.h"
#include "support/SignalRecorder.h"
#include "support/TestEnvironment.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/ShortcutRecorder.h"
#include "ui/settings/APIKeysSection.h"
#include "ui/settings/AboutSection.h"
#include "ui/settings/GeneralSection.h"
#include "ui/settings/LearningSection.h"
#include "ui/settings/PastePermissionSection.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/ShortcutsSection.h"
#include "ui/shell/AppEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

const QString kService = QString::fromLatin1(KeychainManager::service);

using Verdicts = QList<std::pair<QString, APIKeysSection::Verdict>>;

} // namespace

class SettingsViewTest : public ::testing::Test {
protected:
    // First: the process's session bus becomes the private one before the keychain is used.
    test::PrivateSecretService secrets;
    KeychainManager keychain{std::make_shared<LibsecretSecretStore>()};
    SecretsVault vault{&keychain};
    NullKeyGrabber grabber;
    GlobalShortcuts shortcuts{grabber};
    bool trusted = false;
    AppEnvironment environment;
    std::unique_ptr<SettingsView> view;

    void SetUp() override
    {
        ASSERT_TRUE(secrets.isReady()) << "gnome-keyring on a private bus";
        shortcuts.declare(DictationShortcuts::toggleDictation,
                          KeyCombination::fromString(QStringLiteral("Super+Alt+D")));
        shortcuts.declare(DictationShortcuts::pushToTalk);
        shortcuts.declare(DictationShortcuts::transformSelection,
                          KeyCombination::fromString(QStringLiteral("Super+Alt+T")));
        view = std::make_unique<SettingsView>(
            environment, SettingsView::Platform{&shortcuts, [this] { return trusted; }, &keychain, &vault});
        view->resize(560, 580);
    }

    void TearDown() override
    {
        view.reset();
        CloudEndpoints::setBaseUrl(TranscriptionProvider::groq, {});
        APIKeyVerifier::setAnthropicBaseUrl({});
    }

    APIKeysSection& keys() { return *view->apiKeys(); }
    QLineEdit& field(KeychainKey key) { return *keys().field(key); }

    // Shows the form and waits for the keys it reads from the keyring, and for its last blocks,
    // which come just after it shows.
    void showForm()
    {
        test::SignalRecorder refreshed(&keys(), &APIKeysSection::refreshed);
        view->show();
        ASSERT_TRUE(test::spinUntil([&] { return refreshed.count() > 0 && view->isWhole(); }, 10s));
        test::spinFor(50ms); // the last block laid out
    }

    void hideAndShowAgain()
    {
        view->hide();
        showForm();
    }

    void save()
    {
        test::SignalRecorder saved(&keys(), &APIKeysSection::keysSaved);
        keys().saveButton()->click();
        ASSERT_TRUE(test::spinUntil([&] { return saved.count() == 1; }, 15s));
    }

    void testAll()
    {
        test::SignalRecorder finished(&keys(), &APIKeysSection::testFinished);
        keys().testButton()->click();
        EXPECT_TRUE(keys().testingKeys());
        EXPECT_FALSE(keys().testButton()->isEnabled());
        ASSERT_TRUE(test::spinUntil([&] { return finished.count() == 1; }, 20s));
        EXPECT_FALSE(keys().testingKeys());
        EXPECT_TRUE(keys().testButton()->isEnabled());
    }

    QByteArray stored(const char* account)
    {
        return secrets.secretTool({QStringLiteral("lookup"), QStringLiteral("service"), kService,
                                   QStringLiteral("account"), QString::fromLatin1(account)});
    }

    void storeBehindTheWindow(const char* account, const QByteArray& bytes)
    {
        secrets.secretTool({QStringLiteral("store"), QStringLiteral("--label=restored"), QStringLiteral("service"),
                            kService, QStringLiteral("account"), QString::fromLatin1(account)},
                           bytes);
    }
};

TEST_F(SettingsViewTest, AFreshProfileShowsTheBlocksInOrderWithTheirDefaults)
{
    showForm();
    using B = SettingsView::Block;
    using Style = SettingsSection::FooterStyle;
    struct Expected {
        B block;
        QString heading;
        int footerLines;
        Style style;
    };
    const std::vector<Expected> expected = {
        {B::apiKeys, QStringLiteral("Clés API"), 1, Style::secondary},
        {B::keyBackup, QStringLiteral("Sauvegarde chiffrée des clés API"), 1, Style::secondary},
        {B::pastePermission, QStringLiteral("Collage au curseur (Super+Alt+D)"), 0, Style::secondary},
        {B::shortcuts, QStringLiteral("Raccourcis"), 2, Style::secondary},
        {B::general, QStringLiteral("Général"), 0, Style::secondary},
        {B::notes, QStringLiteral("Notes"), 1, Style::caption},
        {B::appIcon, QStringLiteral("Icône de l'app"), 1, Style::secondary},
        {B::aiProvider, QStringLiteral("Intelligence artificielle"), 1, Style::secondary},
        {B::autoEnhance, QString(), 2, Style::caption},
        {B::learning, QStringLiteral("Apprentissage"), 0, Style::secondary},
        {B::retention, QStringLiteral("Suppression automatique"), 1, Style::caption},
        {B::language, QStringLiteral("Langue"), 1, Style::secondary},
        {B::data, QStringLiteral("Données"), 1, Style::secondary},
        {B::iCloudSync, QStringLiteral("Synchronisation"), 1, Style::secondary},
        {B::about, QStringLiteral("À propos"), 0, Style::secondary},
        // The test build names no upload service: the block says nothing of a daily upload.
        {B::diagnosticLog, QStringLiteral("Journal de diagnostic"), 0, Style::secondary},
    };
    const QList<QWidget*> blocks = view->blocks();
    ASSERT_EQ(blocks.size(), qsizetype(expected.size()));
    int previousTop = -1;
    for (size_t i = 0; i < expected.size(); ++i) {
        SettingsSection* section = view->section(expected[i].block);
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(blocks.at(qsizetype(i)), section);
        EXPECT_EQ(section->heading(), expected[i].heading);
        EXPECT_EQ(section->footer().size(), expected[i].footerLines) << section->heading().toStdString();
        if (expected[i].footerLines > 0) {
            EXPECT_EQ(section->footerStyle(), expected[i].style) << section->heading().toStdString();
        }
        // Top to bottom on the form, in this order.
        EXPECT_GT(section->y(), previousTop);
        previousTop = section->y();
    }
    // The automatic enhancement says what it sends away, even from an on-device mode, and how to
    // keep every dictation on the computer, the classification's included.
    const QString enhancement = view->section(B::autoEnhance)->footer().join(QLatin1Char(' '));
    for (const char* said : {"part alors chez le fournisseur d'IA", "même dans un mode à moteur local",
                             "décoche pour que", "« Classification »", "n'enregistre pas de clé pour son fournisseur"})
        EXPECT_TRUE(enhancement.contains(QString::fromUtf8(said))) << said;
    EXPECT_EQ(
        view->section(B::apiKeys)->footer().first(),
        QStringLiteral("Stockées dans le trousseau de la session. La transcription 100 % locale (système, Whisper, "
                       "NVIDIA) n'a besoin d'aucune clé."));
    EXPECT_TRUE(view->section(B::shortcuts)
                    ->footer()
                    .last()
                    .endsWith(QStringLiteral("Une combinaison de modificateurs seuls (Super+Alt) ne l'est pas.")));

    // Nothing stored anywhere: the defaults.
    for (const auto& provider : APIKeysSection::providers())
        EXPECT_TRUE(field(provider.key).text().isEmpty()) << provider.name;
    EXPECT_EQ(field(KeychainKey::groqAPIKey).echoMode(), QLineEdit::Password);
    EXPECT_EQ(field(KeychainKey::groqAPIKey).placeholderText(), QStringLiteral("Colle ta clé ici"));
    EXPECT_EQ(view->shortcuts()->behaviourPicker()->currentText(),
              QStringLiteral("Basculer (appuyer = démarrer/arrêter)"));
    QStringList recorded;
    for (const ShortcutRecorder* recorder : view->shortcuts()->recorders())
        recorded << recorder->shownText();
    EXPECT_EQ(recorded, (QStringList{"Super+Alt+D", "Enregistrer un raccourci", "Super+Alt+T"}));
    GeneralSection& general = *view->general();
    EXPECT_FALSE(general.launchAtLoginSwitch()->isChecked());
    EXPECT_TRUE(general.soundsSwitch()->isChecked());
    EXPECT_TRUE(general.mediaPauseSwitch()->isChecked());
    EXPECT_EQ(general.overlayPicker()->currentText(), QStringLiteral("En bas de l'écran"));
    EXPECT_EQ(general.microphonePicker()->currentIndex(), 0);
    EXPECT_EQ(general.microphonePicker()->currentText(), QStringLiteral("Par défaut du système"));
    EXPECT_TRUE(view->markdownSwitch()->isChecked());
    EXPECT_TRUE(view->autoEnhanceSwitch()->isChecked());
    EXPECT_FALSE(keys().savedFeedback());
    EXPECT_TRUE(keys().verdicts().isEmpty());
    // Showing the stored values wrote none of them.
    EXPECT_TRUE(SettingsSuite::standard().keys().isEmpty()) << SettingsSuite::standard().keys().join(',').toStdString();
}

// The form opens with its first block; the others are made once it is on screen, one per turn,
// each below the ones before, and read what the form's refresh read; a block asked for is made
// at once, with every block above it.
TEST_F(SettingsViewTest, TheFormComesInPartsAndEachLaterPartReadsWhatTheFormRead)
{
    const auto madeSections = [this] {
        return view->widget()->findChildren<SettingsSection*>(QString(), Qt::FindDirectChildrenOnly).size();
    };
    EXPECT_FALSE(view->isWhole());
    EXPECT_EQ(madeSections(), 1);
    ASSERT_NE(view->shortcuts(), nullptr) << "asked for: made now";
    EXPECT_EQ(madeSections(), 4);
    EXPECT_FALSE(view->isWhole());

    trusted = true;
    test::SignalRecorder whole(view.get(), &SettingsView::becameWhole);
    view->show();
    EXPECT_FALSE(view->isWhole()) << "the rest comes after the form is on screen";
    ASSERT_TRUE(test::spinUntil([&] { return whole.count() == 1; }, 10s));
    EXPECT_TRUE(view->isWhole());
    EXPECT_EQ(madeSections(), 16);
    // The paste permission's block was made after the form's refresh: it reads what that read.
    EXPECT_TRUE(view->pastePermission()->granted());
}

// The form's controls are measured and painted by the application's style itself, but for a
// button that carries a style sheet of its own: a style sheet on a panel would put every widget
// inside it through the style sheet's rules at each measure and paint, which the form's first
// opening pays for many times over.
TEST_F(SettingsViewTest, NoRowOfTheFormIsDrawnThroughAStyleSheetOfItsPanel)
{
    showForm();
    int rows = 0;
    for (QWidget* widget : view->widget()->findChildren<QWidget*>()) {
        if (!widget->styleSheet().isEmpty())
            continue;
        ++rows;
        EXPECT_EQ(widget->style(), QApplication::style())
            << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }
    EXPECT_GT(rows, 100);
}

TEST_F(SettingsViewTest, SavedKeysReachTheSessionKeyringTrimmedAndAnEmptiedFieldKeepsItsKey)
{
    showForm();
    field(KeychainKey::groqAPIKey).setText(QStringLiteral(" sk-test\n"));
    save();
    EXPECT_EQ(stored("murmelbrook.groq.apikey"), QByteArray("sk-test"));
    EXPECT_TRUE(keys().savedFeedback());
    EXPECT_TRUE(keys().saveFailure().isEmpty());
    EXPECT_TRUE(vault.savedKeys().contains(KeychainKey::groqAPIKey));
    // The field keeps what was typed.
    EXPECT_EQ(field(KeychainKey::groqAPIKey).text(), QStringLiteral(" sk-test\n"));

    // Emptied, or only blanks: the stored key stays, and comes back in the field.
    field(KeychainKey::groqAPIKey).clear();
    field(KeychainKey::openAIAPIKey).setText(QStringLiteral(" \n "));
    save();
    EXPECT_EQ(stored("murmelbrook.groq.apikey"), QByteArray("sk-test"));
    EXPECT_TRUE(stored("murmelbrook.openai.apikey").isEmpty());
    hideAndShowAgain();
    EXPECT_EQ(field(KeychainKey::groqAPIKey).text(), QStringLiteral("sk-test"));

    // The confirmation goes 2 s after the save.
    test::spinFor(2300ms);
    EXPECT_FALSE(keys().savedFeedback());
}

TEST_F(SettingsViewTest, WithTheSecretServiceStoppedTheProvidersNotSavedAreNamedInRed)
{
    showForm();
    secrets.stopKeyring();
    field(KeychainKey::groqAPIKey).setText(QStringLiteral("gsk-lost-7d1e"));
    field(KeychainKey::deepgramAPIKey).setText(QStringLiteral("dg-lost-93ab"));
    save();
    EXPECT_FALSE(keys().savedFeedback());
    const QString failure = keys().saveFailure();
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Clés non enregistrées — Groq, Deepgram : ")))
        << failure.toStdString();
    EXPECT_TRUE(failure.endsWith(
        QStringLiteral(": le trousseau de la session est injoignable (aucun Secret Service en marche).")))
        << failure.toStdString();
    EXPECT_FALSE(failure.contains(QStringLiteral("lost")));
    const QLabel* label = keys().findChild<QLabel*>(QStringLiteral("savedFeedback"));
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isVisibleTo(view.get()));
    EXPECT_TRUE(vault.savedKeys().isEmpty());
}

TEST_F(SettingsViewTest, TestingTheKeysAsksEachFilledProviderInTurnAndListsTheVerdictsByName)
{
    test::FakeHttpServer groq;
    test::FakeHttpServer anthropic;
    CloudEndpoints::setBaseUrl(TranscriptionProvider::groq, QUrl(groq.baseUrl()));
    APIKeyVerifier::setAnthropicBaseUrl(QUrl(anthropic.baseUrl()));
    std::atomic<qint64> groqAnsweredAt{-1};
    std::atomic<qint64> anthropicAskedAt{-1};
    QElapsedTimer clock;
    clock.start();
    groq.on("/openai/v1/models", [&](const httplib::Request&, httplib::Response& response) {
        QThread::msleep(300);
        response.status = 401;
        response.set_content(R"({"error": {"message": "Invalid API Key"}})", "application/json");
        groqAnsweredAt = clock.elapsed();
    });
    anthropic.on("/v1/models", [&](const httplib::Request&, httplib::Response& response) {
        anthropicAskedAt = clock.elapsed();
        response.status = 200;
        response.set_content(R"({"data": []})", "application/json");
    });

    showForm();
    field(KeychainKey::groqAPIKey).setText(QStringLiteral("gsk-refused\n"));
    field(KeychainKey::anthropicAPIKey).setText(QStringLiteral("sk-ant-good"));
    testAll();
    ASSERT_EQ(groq.requestCount(), 1u);
    ASSERT_EQ(anthropic.requestCount(), 1u);
    // One after the other: Groq's row comes first, and Anthropic is asked once Groq has answered.
    EXPECT_GE(anthropicAskedAt.load(), groqAnsweredAt.load());
    EXPECT_EQ(groq.requests().front().header("authorization"), "Bearer gsk-refused");
    EXPECT_EQ(keys().verdicts(),
              (Verdicts{{QStringLiteral("Anthropic"), {QStringLiteral("Clé valide ✓"), true}},
                        {QStringLiteral("Groq"), {QStringLiteral("Groq rejected this key"), false}}}));
    const QList<QWidget*> rows = keys().findChildren<QWidget*>(QStringLiteral("verdict"));
    ASSERT_EQ(rows.size(), 2);
    // The refused key's text is in red, the accepted one's in green.
    for (QWidget* row : rows) {
        const QList<QLabel*> labels = row->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 2);
        const bool ok = labels.at(0)->text() == QStringLiteral("Anthropic");
        EXPECT_EQ(labels.at(1)->palette().color(QPalette::WindowText),
                  ok ? SettingsSection::green() : SettingsSection::red());
    }
    // Nothing was saved by testing.
    EXPECT_TRUE(stored("murmelbrook.groq.apikey").isEmpty());

    // Cleared, Groq is neither asked nor listed any more.
    field(KeychainKey::groqAPIKey).clear();
    testAll();
    EXPECT_EQ(groq.requestCount(), 1u);
    EXPECT_EQ(anthropic.requestCount(), 2u);
    EXPECT_EQ(keys().verdicts(), (Verdicts{{QStringLiteral("Anthropic"), {QStringLiteral("Clé valide ✓"), true}}}));
    EXPECT_EQ(keys().findChildren<QWidget*>(QStringLiteral("verdict")).size(), 1);
}

// A vendor that answers a key test with pages of text: the row shows three lines of it, the
// form stays as it was around it, and the whole message is kept for its tool tip and copy.
TEST_F(SettingsViewTest, AVendorsLongErrorTakesThreeLinesOfTheForm)
{
    test::FakeHttpServer groq;
    CloudEndpoints::setBaseUrl(TranscriptionProvider::groq, QUrl(groq.baseUrl()));
    const QString message = QStringLiteral("Requête refusée : ") + QStringLiteral("détail ").repeated(430);
    groq.on("/openai/v1/models", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 400;
        response.set_content(
            QJsonDocument(QJsonObject{{"error", QJsonObject{{"message", message}}}}).toJson().toStdString(),
            "application/json");
    });
    showForm();
    field(KeychainKey::groqAPIKey).setText(QStringLiteral("gsk-odd"));
    testAll();
    ASSERT_EQ(keys().verdicts().size(), 1);
    const QString verdict = keys().verdicts().front().second.text;
    EXPECT_GT(verdict.size(), 3000);
    auto* text = keys().findChild<ElidedLabel*>(QStringLiteral("verdictText"));
    ASSERT_NE(text, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(text->text(), verdict) << "the whole message stays the label's";
    EXPECT_TRUE(text->isElided());
    EXPECT_LE(text->shownLines().size(), 3);
    EXPECT_LE(text->height(), 3 * text->fontMetrics().lineSpacing() + 4);
    EXPECT_LE(keys().findChild<QWidget*>(QStringLiteral("verdict"))->height(),
              4 * text->fontMetrics().lineSpacing() + 8);
    CloudEndpoints::setBaseUrl(TranscriptionProvider::groq, {});
}

TEST_F(SettingsViewTest, AKeyRestoredWhileTheFormIsOpenShowsWhenItIsNextShown)
{
    showForm();
    storeBehindTheWindow("murmelbrook.groq.apikey", "gsk-restored");
    storeBehindTheWindow("murmelbrook.deepgram.apikey", QByteArray("\xff\xfe\xfd", 3));
    test::spinFor(300ms);
    EXPECT_TRUE(field(KeychainKey::groqAPIKey).text().isEmpty());
    hideAndShowAgain();
    EXPECT_EQ(field(KeychainKey::groqAPIKey).text(), QStringLiteral("gsk-restored"));
    // Bytes that are no UTF-8 text leave the field empty.
    EXPECT_TRUE(field(KeychainKey::deepgramAPIKey).text().isEmpty());
}

TEST_F(SettingsViewTest, PastePermissionShowsTheStateReadWhenTheFormWasShown)
{
    PastePermissionSection& paste = *view->pastePermission();
    // No repair exists on this desktop: nothing external is ever run.
    for (const QPushButton* button : view->findChildren<QPushButton*>())
        EXPECT_FALSE(button->text().startsWith(QStringLiteral("Réparer"))) << button->text().toStdString();

    trusted = false;
    showForm();
    EXPECT_FALSE(paste.granted());
    EXPECT_EQ(paste.statusText(), QStringLiteral("Sans X11 ni XTEST, le texte va au presse-papiers (Ctrl+V manuel)."));
    EXPECT_TRUE(paste.allowButton()->isVisibleTo(view.get()));
    paste.allowButton()->click();
    EXPECT_TRUE(paste.explanation().contains(QStringLiteral("XTEST")));
    EXPECT_FALSE(paste.granted());

    // Allowed meanwhile: "Autoriser…" only asks; the status changes when the form is shown again.
    trusted = true;
    paste.allowButton()->click();
    EXPECT_TRUE(paste.explanation().isEmpty());
    EXPECT_FALSE(paste.granted());
    hideAndShowAgain();
    EXPECT_TRUE(paste.granted());
    EXPECT_EQ(paste.statusText(),
              QStringLiteral("Collage au curseur disponible (X11, XTEST) — le texte se colle au curseur."));
    EXPECT_FALSE(paste.allowButton()->isVisibleTo(view.get()));

    // Saving the keys reads it again too.
    trusted = false;
    save();
    EXPECT_FALSE(paste.granted());
}

TEST_F(SettingsViewTest, EachPreferenceIsStoredTheMomentItChanges)
{
    const SettingsSuite standard = SettingsSuite::standard();
    GeneralSection& general = *view->general();
    QComboBox& behaviour = *view->shortcuts()->behaviourPicker();
    QComboBox& microphone = *general.microphonePicker();

    standard.setString(QStringLiteral("tirn.mac.primaryShortcutMode"), QString());
    standard.setString(QStringLiteral("tirn.mac.inputDeviceID"), QStringLiteral("unplugged-microphone"));
    standard.setString(QStringLiteral("tirn.mac.hudStyle"), QStringLiteral("top"));
    standard.setInteger(QStringLiteral("tirn.mac.sounds"), 0);
    showForm();
    // An unknown behaviour reads as toggle, an unplugged microphone selects no row, any
    // overlay text but "notch" is the bottom, and a sound setting that is no Boolean is on.
    EXPECT_EQ(behaviour.currentIndex(), 0);
    EXPECT_EQ(microphone.currentIndex(), -1);
    EXPECT_EQ(general.overlayPicker()->currentIndex(), 0);
    EXPECT_TRUE(general.soundsSwitch()->isChecked());

    Q_EMIT behaviour.activated(1);
    EXPECT_EQ(standard.string(QStringLiteral("tirn.mac.primaryShortcutMode")), QStringLiteral("pushToTalk"));
    microphone.setCurrentIndex(0);
    Q_EMIT microphone.activated(0);
    EXPECT_FALSE(standard.contains(QStringLiteral("tirn.mac.inputDeviceID")));
    Q_EMIT general.overlayPicker()->activated(1);
    EXPECT_EQ(standard.string(QStringLiteral("tirn.mac.hudStyle")), QStringLiteral("notch"));
    general.soundsSwitch()->click();
    EXPECT_EQ(standard.boolean(QStringLiteral("tirn.mac.sounds")), false);
    general.mediaPauseSwitch()->click();
    EXPECT_EQ(standard.boolean(QStringLiteral("tirn.mac.pauseMedia")), false);
    view->markdownSwitch()->click();
    EXPECT_EQ(standard.boolean(QStringLiteral("markdownStylingEnabled")), false);
    view->autoEnhanceSwitch()->click();
    EXPECT_EQ(SharedDefaults::boolean(SharedDefaultsKey::autoEnhanceDifficult), false);

    // The login switch makes and removes the session's autostart entry.
    const QString entry = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/tirn.desktop");
    // Written off the window's thread, in the order asked.
    general.launchAtLoginSwitch()->click();
    ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(entry); }, 5s));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=")));
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    general.launchAtLoginSwitch()->click();
    EXPECT_TRUE(test::spinUntil([&] { return !QFile::exists(entry); }, 5s));
    EXPECT_FALSE(general.launchAtLoginSwitch()->isChecked());

    // Deleting the enhancement setting turns it back on, once the form is shown again.
    SharedDefaults::setBoolean(std::nullopt, SharedDefaultsKey::autoEnhanceDifficult);
    standard.remove(QStringLiteral("markdownStylingEnabled"));
    LaunchAtLogin::setEnabled(true);
    hideAndShowAgain();
    EXPECT_TRUE(view->autoEnhanceSwitch()->isChecked());
    EXPECT_TRUE(view->markdownSwitch()->isChecked());
    EXPECT_TRUE(test::spinUntil([&] { return general.launchAtLoginSwitch()->isChecked(); }, 5s));
    // The desktop's own list of startup programs switched the entry off.
    {
        QFile edited(entry);
        ASSERT_TRUE(edited.open(QIODevice::Append));
        edited.write("Hidden=true\n");
    }
    hideAndShowAgain();
    EXPECT_TRUE(test::spinUntil([&] { return !general.launchAtLoginSwitch()->isChecked(); }, 5s));
    EXPECT_EQ(behaviour.currentIndex(), 1);
    EXPECT_EQ(general.overlayPicker()->currentText(), QStringLiteral("En haut de l'écran"));
}

} // namespace tirn

namespace tirn {

TEST_F(SettingsViewTest, TheReleaseNotesOpenOverTheFormAndFermerClosesThem)
{
    showForm();
    view->showWhatsNew();
    QPointer<QDialog> sheet = view->whatsNewSheet();
    ASSERT_FALSE(sheet.isNull());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), view.get());
    QPushButton* close = nullptr;
    for (QPushButton* button : sheet->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Fermer"))
            close = button;
    ASSERT_NE(close, nullptr);
    close->click();
    ASSERT_TRUE(test::spinUntil([&] { return sheet.isNull(); }, 5s));
    EXPECT_EQ(view->whatsNewSheet(), nullptr);

    // Asked again later, they open again.
    view->showWhatsNew();
    ASSERT_NE(view->whatsNewSheet(), nullptr);
    EXPECT_TRUE(view->whatsNewSheet()->isVisible());
}

TEST_F(SettingsViewTest, NouveautesInTheAboutBlockOpensTheReleaseNotesAndTheSyncBlockIsReadAgainWhenShown)
{
    showForm();
    view->about()->whatsNewButton()->click();
    ASSERT_NE(view->whatsNewSheet(), nullptr);
    EXPECT_TRUE(view->whatsNewSheet()->isVisible());

    // A migration completed while the form was away: the block asks for a relaunch once shown.
    EXPECT_EQ(view->sync()->variant(), SyncSection::Variant::documentSync);
    SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitMigrated);
    SharedDefaults::setBoolean(false, SharedDefaultsKey::learningEnabled);
    hideAndShowAgain();
    EXPECT_EQ(view->sync()->variant(), SyncSection::Variant::relaunch);
    EXPECT_FALSE(view->learning()->learningSwitch()->isChecked());
}

TEST_F(SettingsViewTest, TurningTheSyncOnWithAChosenFolderRunsAPassThatWritesTheDataFileThere)
{
    // The run's document sync, as the application installs it, over an older store.
    auto store = ModelStore::makeLegacyContainer().value();
    DocumentSync pass(SyncFolderDocuments::shared(), nullptr, DocumentSync::Hooks{});
    pass.install();
    SyncFolderDocuments::shared().setContext(&store->mainContext());
    const QString folder = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("Partage"));
    ASSERT_TRUE(QDir().mkpath(folder));
    SettingsSuite::standard().setString(SyncFolder::rootKey, folder);
    SharedDefaults::setBoolean(false, SharedDefaultsKey::iCloudSyncEnabled);
    view->sync()->rebuild();
    ASSERT_FALSE(view->sync()->syncSwitch()->isChecked());

    view->sync()->syncSwitch()->click();
    const QString dataFile = QDir(folder).filePath(QStringLiteral("Documents/tirn-data.json"));
    auto version = [&dataFile] {
        QFile f(dataFile);
        return f.open(QIODevice::ReadOnly)
            ? QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("version")).toInteger()
            : 0;
    };
    EXPECT_TRUE(test::spinUntil([&] { return version() == 1 && !SyncFolderDocuments::shared().isSyncing(); }, 20s))
        << dataFile.toStdString();
    SyncFolderDocuments::shared().setContext(nullptr);
}

} // namespace tirn
