#include "ui/tray/TrayMenuContent.h"

#include "base/AppPaths.h"
#include "base/SettingsSuite.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/null/NullClipboard.h"
#include "support/Await.h"
#include "support/FakeSoftwareUpdater.h"
#include "ui/tray/MenuBarDictation.h"

#include <QDir>
#include <QMenu>

#include <gtest/gtest.h>

namespace tirn {

namespace {

class FakeDictation : public MenuBarDictation {
public:
    RecordingState state() const override { return m_state; }
    std::optional<QString> lastText() const override { return m_lastText; }
    std::optional<QUuid> activeModeID() const override { return m_activeModeID; }

    QCoro::Task<> start() override
    {
        calls << QStringLiteral("start");
        co_return;
    }
    QCoro::Task<> stop() override
    {
        calls << QStringLiteral("stop");
        co_return;
    }
    void cancel() override { calls << QStringLiteral("cancel"); }
    void selectMode(const TranscriptionMode& mode) override
    {
        calls << QStringLiteral("select ") + mode.name;
        set(m_state, m_lastText, mode.id);
    }
    QCoro::Task<> transformSelection(QString instruction) override
    {
        calls << QStringLiteral("transform ") + instruction;
        co_return;
    }

    void set(RecordingState state, std::optional<QString> lastText, std::optional<QUuid> activeModeID)
    {
        m_state = state;
        m_lastText = std::move(lastText);
        m_activeModeID = activeModeID;
        Q_EMIT changed();
    }

    QStringList calls;

private:
    RecordingState m_state = RecordingState::idle;
    std::optional<QString> m_lastText;
    std::optional<QUuid> m_activeModeID;
};

class MenuBarTest : public ::testing::Test {
protected:
    std::shared_ptr<ModelContainer> container;
    std::unique_ptr<ModelContext> context;
    FakeDictation dictation;
    FakeSoftwareUpdater updater;
    NullClipboard clipboard;
    QStringList opened;

    void SetUp() override
    {
        auto c = ModelContainer::open({StoreConfiguration{
            QStringLiteral("test"),
            QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("menu.store")),
            {&Transcription::recordType(), &TranscriptionMode::recordType(), &PromptPreset::recordType()},
            {}}});
        ASSERT_TRUE(c.has_value());
        container = *c;
        context = std::make_unique<ModelContext>(*container);
    }

    std::unique_ptr<TrayMenuContent> makeMenu()
    {
        TrayMenuContent::Actions actions;
        actions.openMainWindow = [this] { opened << QStringLiteral("main"); };
        actions.openSettings = [this] { opened << QStringLiteral("settings"); };
        actions.quit = [this] { opened << QStringLiteral("quit"); };
        return std::make_unique<TrayMenuContent>(dictation, *context, updater, actions, clipboard);
    }

    std::shared_ptr<TranscriptionMode> addMode(const QString& name, qint64 sortOrder)
    {
        auto mode = std::make_shared<TranscriptionMode>(name);
        mode->sortOrder = sortOrder;
        context->insert(mode);
        EXPECT_TRUE(context->save().has_value());
        return mode;
    }

    std::shared_ptr<Transcription> addDictation(const QString& text, int minutesAgo, bool purged = false)
    {
        auto t = std::make_shared<Transcription>();
        t->text = text;
        t->createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
        if (purged)
            t->purgedAt = QDateTime::currentDateTimeUtc();
        context->insert(t);
        EXPECT_TRUE(context->save().has_value());
        return t;
    }

    static QAction* find(QMenu* menu, const QString& text)
    {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    static QStringList titles(QMenu* menu)
    {
        QStringList out;
        for (QAction* a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("---") : a->text());
        return out;
    }
};

} // namespace

TEST_F(MenuBarTest, ItemsInOrderWhenIdleWithoutModes)
{
    auto content = makeMenu();
    EXPECT_EQ(titles(content->menu()),
              (QStringList{"Dicter", "---", "Mode", "Transformer la sélection", "Power Mode automatique", "---",
                           "Ouvrir Tirn", "Réglages…", "Rechercher les mises à jour…", "---", "Quitter Tirn"}));
    QAction* modeMenu = find(content->menu(), QStringLiteral("Mode"));
    ASSERT_NE(modeMenu, nullptr);
    ASSERT_NE(modeMenu->menu(), nullptr);
    EXPECT_TRUE(modeMenu->menu()->actions().isEmpty());
    // The update item stays enabled even while no check can start.
    QAction* update = find(content->menu(), QStringLiteral("Rechercher les mises à jour…"));
    EXPECT_TRUE(update->isEnabled());
    update->trigger();
    EXPECT_EQ(updater.checks, 1);

    find(content->menu(), QStringLiteral("Ouvrir Tirn"))->trigger();
    find(content->menu(), QStringLiteral("Réglages…"))->trigger();
    find(content->menu(), QStringLiteral("Quitter Tirn"))->trigger();
    EXPECT_EQ(opened, (QStringList{"main", "settings", "quit"}));
}

TEST_F(MenuBarTest, RecordingOffersStopAndCancel)
{
    auto content = makeMenu();
    dictation.set(RecordingState::recording, QStringLiteral("dernier"), std::nullopt);
    content->rebuild();
    const QStringList items = titles(content->menu());
    EXPECT_EQ(items.mid(0, 3), (QStringList{"Arrêter la dictée", "Annuler la dictée", "Copier la dernière dictée"}));
    find(content->menu(), QStringLiteral("Arrêter la dictée"))->trigger();
    ASSERT_TRUE(test::spinUntil([&] { return !dictation.calls.isEmpty(); }));
    EXPECT_EQ(dictation.calls, QStringList{"stop"});
    find(content->menu(), QStringLiteral("Annuler la dictée"))->trigger();
    EXPECT_EQ(dictation.calls.last(), QStringLiteral("cancel"));

    for (RecordingState state : {RecordingState::preparing, RecordingState::transcribing, RecordingState::enhancing,
                                 RecordingState::idle, RecordingState::finished}) {
        dictation.set(state, std::nullopt, std::nullopt);
        content->rebuild();
        EXPECT_EQ(titles(content->menu()).first(), QStringLiteral("Dicter"));
        EXPECT_EQ(find(content->menu(), QStringLiteral("Annuler la dictée")), nullptr);
        EXPECT_EQ(find(content->menu(), QStringLiteral("Copier la dernière dictée")), nullptr);
    }
}

TEST_F(MenuBarTest, DictateReadsTheStateWhenItRuns)
{
    auto content = makeMenu();
    dictation.set(RecordingState::transcribing, std::nullopt, std::nullopt);
    content->rebuild();
    find(content->menu(), QStringLiteral("Dicter"))->trigger();
    test::spinFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(dictation.calls.isEmpty());

    dictation.set(RecordingState::finished, std::nullopt, std::nullopt);
    content->rebuild();
    find(content->menu(), QStringLiteral("Dicter"))->trigger();
    ASSERT_TRUE(test::spinUntil([&] { return !dictation.calls.isEmpty(); }));
    EXPECT_EQ(dictation.calls, QStringList{"start"});
}

TEST_F(MenuBarTest, CopiesTheLastDictation)
{
    auto content = makeMenu();
    dictation.set(RecordingState::idle, QStringLiteral(""), std::nullopt);
    content->rebuild();
    EXPECT_EQ(find(content->menu(), QStringLiteral("Copier la dernière dictée")), nullptr);
    dictation.set(RecordingState::idle, QStringLiteral("Texte **final**"), std::nullopt);
    content->rebuild();
    find(content->menu(), QStringLiteral("Copier la dernière dictée"))->trigger();
    EXPECT_EQ(clipboard.text(), QStringLiteral("Texte **final**"));
}

TEST_F(MenuBarTest, RecentDictationsListTheFiveNewestUnpurged)
{
    auto content = makeMenu();
    EXPECT_EQ(find(content->menu(), QStringLiteral("Dictées récentes")), nullptr);

    // Forty-seven letters, then an emoji with a skin tone (one character, four code units).
    const QString emoji = QString(47, QLatin1Char('a')) + QStringLiteral("👍🏽") + QStringLiteral("b");
    const QString exactly48 = QString(46, QLatin1Char('c')) + QStringLiteral("e\u0301e\u0301");
    const QString accents49 = QString(48, QLatin1Char('d')) + QStringLiteral("e\u0301");
    addDictation(QStringLiteral("plus vieux"), 70);
    addDictation(QStringLiteral("deux"), 60);
    addDictation(QStringLiteral("trois"), 50);
    addDictation(accents49, 40);
    addDictation(exactly48, 30);
    addDictation(emoji, 20);
    addDictation(QStringLiteral("purgé"), 10, true);

    content->rebuild();
    QAction* recent = find(content->menu(), QStringLiteral("Dictées récentes"));
    ASSERT_NE(recent, nullptr);
    ASSERT_NE(recent->menu(), nullptr);
    EXPECT_EQ(titles(recent->menu()),
              (QStringList{QString(47, QLatin1Char('a')) + QStringLiteral("👍🏽…"), exactly48,
                           QString(48, QLatin1Char('d')) + QStringLiteral("…"), "trois", "deux"}));
    // The item right after the Copy / Dicter line.
    EXPECT_EQ(titles(content->menu()).indexOf(QStringLiteral("Dictées récentes")), 1);

    recent->menu()->actions().first()->trigger();
    EXPECT_EQ(clipboard.text(), emoji);
    recent->menu()->actions().at(2)->trigger();
    EXPECT_EQ(clipboard.text(), accents49);
}

TEST_F(MenuBarTest, RecentTitlesCountUserPerceivedCharacters)
{
    EXPECT_EQ(TrayMenuContent::recentTitle(QString(48, QLatin1Char('x'))), QString(48, QLatin1Char('x')));
    EXPECT_EQ(TrayMenuContent::recentTitle(QString(49, QLatin1Char('x'))),
              QString(48, QLatin1Char('x')) + QStringLiteral("…"));
    EXPECT_EQ(TrayMenuContent::recentTitle(QString()), QString());
    // A family emoji joined by zero-width joiners is one character.
    const QString family = QStringLiteral("👨‍👩‍👧");
    QString many;
    for (int i = 0; i < 50; ++i)
        many += family;
    QString expected;
    for (int i = 0; i < 48; ++i)
        expected += family;
    EXPECT_EQ(TrayMenuContent::recentTitle(many), expected + QStringLiteral("…"));
}

TEST_F(MenuBarTest, ModesNameTheActiveOrTheFirst)
{
    auto second = addMode(QStringLiteral("Courriel"), 2);
    auto first = addMode(QStringLiteral("Normal"), 1);
    auto content = makeMenu();

    dictation.set(RecordingState::idle, std::nullopt, second->id);
    content->rebuild();
    EXPECT_EQ(titles(content->menu()).first(), QStringLiteral("Mode actif : Courriel"));
    EXPECT_FALSE(content->menu()->actions().first()->isEnabled());
    QMenu* modes = find(content->menu(), QStringLiteral("Mode"))->menu();
    EXPECT_EQ(titles(modes), (QStringList{"Normal", "Courriel"}));
    EXPECT_FALSE(modes->actions().at(0)->isChecked());
    EXPECT_TRUE(modes->actions().at(1)->isChecked());

    // The active mode was deleted: the first one is named, none is checked.
    dictation.set(RecordingState::idle, std::nullopt, QUuid::createUuid());
    content->rebuild();
    EXPECT_EQ(titles(content->menu()).first(), QStringLiteral("Mode actif : Normal"));
    modes = find(content->menu(), QStringLiteral("Mode"))->menu();
    for (QAction* a : modes->actions())
        EXPECT_FALSE(a->isChecked()) << a->text().toStdString();

    modes->actions().at(0)->trigger();
    EXPECT_EQ(dictation.calls.last(), QStringLiteral("select Normal"));
    EXPECT_EQ(dictation.activeModeID(), first->id);
}

TEST_F(MenuBarTest, TransformsAndPinnedPresetsOutsideTheTrash)
{
    auto content = makeMenu();
    QMenu* transforms = find(content->menu(), QStringLiteral("Transformer la sélection"))->menu();
    EXPECT_EQ(titles(transforms), (QStringList{"Corriger", "Reformuler", "Plus formel", "Plus court"}));

    auto pinned =
        std::make_shared<PromptPreset>(QStringLiteral("Résumé"), QStringLiteral("Résume en trois points."), 2);
    pinned->isPinned = true;
    auto trashed = std::make_shared<PromptPreset>(QStringLiteral("Jeté"), QStringLiteral("non"), 1);
    trashed->isPinned = true;
    trashed->moveToTrash();
    auto unpinned = std::make_shared<PromptPreset>(QStringLiteral("Libre"), QStringLiteral("non"), 0);
    auto emoji = std::make_shared<PromptPreset>(QStringLiteral("Fun"), QStringLiteral("Ajoute de l'humour."), 3);
    emoji->isPinned = true;
    emoji->emoji = QStringLiteral("🎉");
    for (const auto& p : {pinned, trashed, unpinned, emoji})
        context->insert(p);
    ASSERT_TRUE(context->save().has_value());

    content->rebuild();
    transforms = find(content->menu(), QStringLiteral("Transformer la sélection"))->menu();
    EXPECT_EQ(titles(transforms),
              (QStringList{"Corriger", "Reformuler", "Plus formel", "Plus court", "---", "Résumé", "🎉 Fun"}));

    find(transforms, QStringLiteral("Corriger"))->trigger();
    find(transforms, QStringLiteral("Résumé"))->trigger();
    ASSERT_TRUE(test::spinUntil([&] { return dictation.calls.size() == 2; }));
    EXPECT_EQ(
        dictation.calls,
        (QStringList{"transform Corrige l'orthographe, la grammaire et la ponctuation. Ne change ni le sens ni le ton.",
                     "transform Résume en trois points."}));
}

TEST_F(MenuBarTest, ModelOverrideMenuFollowsADivider)
{
    TrayMenuContent::Actions actions;
    actions.modelOverrideMenu = [](QWidget* parent) {
        auto* menu = new QMenu(QStringLiteral("Modèle"), parent);
        menu->addAction(QStringLiteral("Claude"));
        return menu;
    };
    TrayMenuContent content(dictation, *context, updater, actions, clipboard);
    QMenu* transforms = find(content.menu(), QStringLiteral("Transformer la sélection"))->menu();
    EXPECT_EQ(titles(transforms),
              (QStringList{"Corriger", "Reformuler", "Plus formel", "Plus court", "---", "Modèle"}));
}

TEST_F(MenuBarTest, PowerModeToggleWritesItsSettingAtOnce)
{
    const QString key = QStringLiteral("tirn.mac.powerModeEnabled");
    EXPECT_FALSE(SettingsSuite::standard().boolean(key).has_value());
    auto content = makeMenu();
    QAction* toggle = find(content->menu(), QStringLiteral("Power Mode automatique"));
    EXPECT_TRUE(toggle->isChecked());                                 // absent key: on
    EXPECT_FALSE(SettingsSuite::standard().boolean(key).has_value()); // nothing written at creation
    toggle->trigger();
    EXPECT_EQ(SettingsSuite::standard().boolean(key), std::optional<bool>(false));
    content->rebuild();
    toggle = find(content->menu(), QStringLiteral("Power Mode automatique"));
    EXPECT_FALSE(toggle->isChecked());
    toggle->trigger();
    EXPECT_EQ(SettingsSuite::standard().boolean(key), std::optional<bool>(true));

    SettingsSuite::standard().setBoolean(key, false);
    auto fresh = makeMenu();
    EXPECT_FALSE(find(fresh->menu(), QStringLiteral("Power Mode automatique"))->isChecked());
}

TEST_F(MenuBarTest, AnOpenMenuFollowsTheController)
{
    auto content = makeMenu();
    content->menu()->popup(QPoint(0, 0));
    ASSERT_TRUE(test::spinUntil([&] { return content->menu()->isVisible(); }));
    dictation.set(RecordingState::recording, std::nullopt, std::nullopt);
    ASSERT_TRUE(
        test::spinUntil([&] { return titles(content->menu()).first() == QStringLiteral("Arrêter la dictée"); }));
    content->menu()->hide();
}

} // namespace tirn
