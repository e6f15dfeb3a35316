// The AI provider and model choices of the settings form and the selection transform's
// override menu, over the shared settings of the test's own profile and a real keyring.
#include "ui/settings/AISettingsSection.h"

#include "core/KeychainManager.h"
#include "core/SecretsVault.h"
#include "core/SharedDefaults.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "support/Await.h"
#include "support/PrivateSecretService.h"
#include "ui/common/AIModelOverrideMenu.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

using K = SharedDefaultsKey;
using Choice = AISettingsSection::Choice;

void forgetSettings()
{
    // What was set last reaches the files before they go, rather than after.
    SettingsSuite::synchronizeAll();
    const QDir config(qEnvironmentVariable("XDG_CONFIG_HOME"));
    QFile::remove(config.filePath(QStringLiteral("tirn/group-settings.json")));
    QFile::remove(config.filePath(QStringLiteral("tirn/settings.json")));
}

std::optional<QString> stored(K key)
{
    return SharedDefaults::string(key);
}

// The entries of a menu, without its section headings.
QStringList entries(QMenu* menu, bool checkedOnly = false)
{
    QStringList out;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible() || (checkedOnly && !action->isChecked()))
            continue;
        out << action->text();
    }
    return out;
}

QAction* entry(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

class AISettingsSectionTest : public ::testing::Test {
protected:
    void SetUp() override { forgetSettings(); }
};

TEST_F(AISettingsSectionTest, NothingStoredShowsHaikuAndShowingWritesNothing)
{
    AISettingsSection section;
    section.show();
    section.hide();
    section.show();
    EXPECT_EQ(section.globalChoice(), Choice::custom(QStringLiteral("claude"), QStringLiteral("claude-haiku-4-5")));
    EXPECT_EQ(section.globalPicker()->text(), QStringLiteral("Claude Haiku 4.5"));
    EXPECT_FALSE(stored(K::globalAIProviderRaw));
    EXPECT_FALSE(stored(K::globalAIModel));
    for (const auto& row : AISettingsSection::featureRows()) {
        EXPECT_TRUE(section.featureChoice(row.id).followGlobal) << row.id.toStdString();
        EXPECT_EQ(section.featurePicker(row.id)->text(), QStringLiteral("Suivre le global"));
    }
    EXPECT_FALSE(QFile::exists(
        QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("tirn/group-settings.json"))));
}

namespace {
// The section headings of a menu, in order.
QStringList headingsOf(QMenu* menu)
{
    QStringList headings;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            headings << action->text();
    }
    return headings;
}
} // namespace

TEST_F(AISettingsSectionTest, EveryPickerOffersEveryCloudProviderWithoutKeysAndNoOnDeviceModelItCannotRun)
{
    AISettingsSection section;
    section.show();
    QMenu* global = section.globalPicker()->menu();
    Q_EMIT global->aboutToShow();
    EXPECT_EQ(headingsOf(global), (QStringList{"Anthropic", "OpenAI", "Google", "Groq"}));
    EXPECT_EQ(entries(global, true), QStringList{QStringLiteral("Claude Haiku 4.5")});
    QMenu* post = section.featurePicker(QStringLiteral("post"))->menu();
    Q_EMIT post->aboutToShow();
    EXPECT_EQ(entries(post).first(), QStringLiteral("Suivre le global"));
    EXPECT_EQ(entries(post).size(), entries(global).size() + 1);
}

TEST_F(AISettingsSectionTest, AStoredOnDeviceChoiceStillReadsInItsPicker)
{
    SharedDefaults::setString(QStringLiteral("appleIntelligence"), K::aiNotesProviderRaw);
    SharedDefaults::setString(QStringLiteral("apple-on-device"), K::aiNotesModel);
    AISettingsSection section;
    section.show();
    QMenu* notes = section.featurePicker(QStringLiteral("notes"))->menu();
    Q_EMIT notes->aboutToShow();
    EXPECT_EQ(headingsOf(notes).last(), QStringLiteral("Apple Intelligence"));
    EXPECT_EQ(entries(notes, true), QStringList{modelDisplayName(QStringLiteral("apple-on-device"))});
    QMenu* global = section.globalPicker()->menu();
    Q_EMIT global->aboutToShow();
    EXPECT_FALSE(headingsOf(global).contains(QStringLiteral("Apple Intelligence")));
}

TEST_F(AISettingsSectionTest, AGlobalPickWritesProviderThenModel)
{
    AISettingsSection section;
    section.show();
    QMenu* global = section.globalPicker()->menu();
    Q_EMIT global->aboutToShow();
    QAction* pick = entry(global, modelDisplayName(QStringLiteral("gpt-5.4-mini")));
    ASSERT_TRUE(pick);
    pick->trigger();
    EXPECT_EQ(stored(K::globalAIProviderRaw), QStringLiteral("openai"));
    EXPECT_EQ(stored(K::globalAIModel), QStringLiteral("gpt-5.4-mini"));
    EXPECT_EQ(section.globalPicker()->text(), modelDisplayName(QStringLiteral("gpt-5.4-mini")));
}

TEST_F(AISettingsSectionTest, FollowGlobalRemovesTheRowsTwoKeysAndAPickWritesThemAgain)
{
    AISettingsSection section;
    section.show();
    section.setFeatureChoice(QStringLiteral("notes"),
                             Choice::custom(QStringLiteral("gemini"), QStringLiteral("gemini-2.5-flash")));
    EXPECT_EQ(stored(K::aiNotesProviderRaw), QStringLiteral("gemini"));
    EXPECT_EQ(stored(K::aiNotesModel), QStringLiteral("gemini-2.5-flash"));
    QMenu* notes = section.featurePicker(QStringLiteral("notes"))->menu();
    Q_EMIT notes->aboutToShow();
    entry(notes, QStringLiteral("Suivre le global"))->trigger();
    EXPECT_FALSE(stored(K::aiNotesProviderRaw));
    EXPECT_FALSE(stored(K::aiNotesModel));
    EXPECT_TRUE(section.featureChoice(QStringLiteral("notes")).followGlobal);
}

TEST_F(AISettingsSectionTest, StoredValuesAreReadAsTheirRulesSay)
{
    struct Case {
        std::optional<QString> provider;
        std::optional<QString> model;
        Choice shown;
    };
    const Case cases[] = {
        {QStringLiteral("nobody"), QStringLiteral("gpt-5.4-mini"), Choice::custom("claude", "gpt-5.4-mini")},
        {QStringLiteral("groq"), std::nullopt, Choice::custom("groq", "openai/gpt-oss-20b")},
        {QStringLiteral("groq"), QString(), Choice::custom("groq", "openai/gpt-oss-20b")},
    };
    for (const Case& c : cases) {
        forgetSettings();
        AISettingsSection section;
        SharedDefaults::setString(c.provider, K::globalAIProviderRaw);
        SharedDefaults::setString(c.model, K::globalAIModel);
        section.hide();
        section.show();
        EXPECT_EQ(section.globalChoice(), c.shown) << c.provider.value_or("-").toStdString();
        // A pair read differently from what is stored is written back in its read form.
        EXPECT_EQ(stored(K::globalAIProviderRaw), c.shown.provider);
        EXPECT_EQ(stored(K::globalAIModel), c.shown.model);
    }
    // Rows: an empty provider follows the global one; a provider without a model is custom
    // with an empty model and shows no entry selected.
    SharedDefaults::setString(QString(), K::aiLearningProviderRaw);
    SharedDefaults::setString(QStringLiteral("openai"), K::aiCategorizationProviderRaw);
    AISettingsSection section;
    section.show();
    EXPECT_TRUE(section.featureChoice(QStringLiteral("learning")).followGlobal);
    EXPECT_EQ(section.featureChoice(QStringLiteral("categorization")), Choice::custom("openai", QString()));
    QMenu* menu = section.featurePicker(QStringLiteral("categorization"))->menu();
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(entries(menu, true).isEmpty());
}

class AIModelOverrideMenuTest : public ::testing::Test {
protected:
    test::PrivateSecretService secrets;
    KeychainManager keychain{std::make_shared<LibsecretSecretStore>()};
    SecretsVault vault{&keychain};

    void SetUp() override
    {
        ASSERT_TRUE(secrets.isReady()) << "gnome-keyring on a private bus";
        forgetSettings();
        // The vault's first load runs on a worker.
        test::spinFor(300ms);
    }
};

TEST_F(AIModelOverrideMenuTest, NoKeyHidesTheMenuAndSavingAKeyShowsOnlyItsProvider)
{
    QMenu tray;
    auto* menu = new AIModelOverrideMenu(vault, &tray);
    tray.addMenu(menu);
    EXPECT_EQ(menu->title(), QStringLiteral("Modèle IA"));
    EXPECT_FALSE(menu->menuAction()->isVisible());
    ASSERT_TRUE(vault.save(QStringLiteral("sk-ant-test"), KeychainKey::anthropicAPIKey));
    ASSERT_TRUE(test::spinUntil([&] { return menu->menuAction()->isVisible(); }, 5s));
    QStringList headings;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() && !action->text().isEmpty())
            headings << action->text();
    }
    EXPECT_EQ(headings, QStringList{QStringLiteral("Anthropic")});
    EXPECT_EQ(entries(menu, true), QStringList{QStringLiteral("Défaut de l'app")});

    menu->select(AIProvider::claude, QStringLiteral("claude-haiku-4-5"));
    EXPECT_EQ(stored(K::aiSelectionTransformProviderRaw), QStringLiteral("claude"));
    EXPECT_EQ(stored(K::aiSelectionTransformModel), QStringLiteral("claude-haiku-4-5"));
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(entries(menu, true), QStringList{QStringLiteral("Claude Haiku 4.5")});

    entry(menu, QStringLiteral("Défaut de l'app"))->trigger();
    // Two empty strings, not removed keys.
    EXPECT_EQ(stored(K::aiSelectionTransformProviderRaw), QString());
    EXPECT_EQ(stored(K::aiSelectionTransformModel), QString());
    EXPECT_FALSE(menu->overrideProviderRaw());
    test::spinFor(50ms);
    EXPECT_EQ(entries(menu, true), QStringList{QStringLiteral("Défaut de l'app")});
}

TEST_F(AIModelOverrideMenuTest, AnOverrideOutsideTheOfferedEntriesChecksNothing)
{
    ASSERT_TRUE(vault.save(QStringLiteral("sk-test"), KeychainKey::openAIAPIKey));
    struct Case {
        QString provider;
        QString model;
        bool inForce;
    };
    const Case cases[] = {
        {QStringLiteral("claude"), QStringLiteral("claude-haiku-4-5"), true}, // key deleted meanwhile
        {QStringLiteral("openai"), QStringLiteral("retired-model"), true},
        {QStringLiteral("openai"), QString(), false},
        {QString(), QStringLiteral("gpt-5.4-mini"), false},
        {QStringLiteral("nobody"), QStringLiteral("gpt-5.4-mini"), false},
    };
    for (const Case& c : cases) {
        SharedDefaults::setString(c.provider, K::aiSelectionTransformProviderRaw);
        SharedDefaults::setString(c.model, K::aiSelectionTransformModel);
        AIModelOverrideMenu menu(vault);
        Q_EMIT menu.aboutToShow();
        EXPECT_EQ(entries(&menu, true), c.inForce ? QStringList() : QStringList{QStringLiteral("Défaut de l'app")})
            << c.provider.toStdString() << " " << c.model.toStdString();
        EXPECT_EQ(menu.overrideProviderRaw().has_value(), c.inForce);
    }
}

} // namespace tirn
