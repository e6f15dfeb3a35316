// The mode editor: what each control writes into the stored mode, and that nothing is stamped
// or saved without a real change.
#include "model/PromptPreset.h"
#include "ui/ModesPageFixture.h"
#include "ui/common/AIModelPicker.h"
#include "ui/common/ColorSwatchPicker.h"
#include "ui/common/IconPicker.h"
#include "ui/common/ModeIconBadge.h"
#include "ui/common/PromptPresetPicker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Fixture for driving the real editor widgets against a stored mode. Each test adds its modes,
// sends key presses, clicks or combo box signals to the controls, then reads the result back from
// the database with column() or sql(). The saves counter is set to zero after the setup, so that
// only the step under test is counted. An unchanged counter therefore proves that a control wrote
// nothing, which the stored values alone could not show.
class ModeEditorTest : public test::ModesPageFixture {
protected:
    // The editor works on the fixture's own context and triggers, so a test sees its writes
    // through those same objects. It is sized but not shown here, which is why the tests ask
    // isVisibleTo(editor): that tells whether a control would appear if the editor were shown.
    std::unique_ptr<ModeEditor> makeEditor(const std::shared_ptr<TranscriptionMode>& mode,
                                           std::function<void()> onDelete = {})
    {
        auto editor = std::make_unique<ModeEditor>(mode, ModeEditor::Collaborators{*context, *triggers, models()},
                                                   std::move(onDelete));
        editor->resize(520, 900);
        return editor;
    }

    // Finds a check box by its exact French label. Returns null when no label matches, so a
    // reworded label fails at the caller, not here.
    static QCheckBox* toggle(QWidget& editor, const QString& text)
    {
        for (QCheckBox* box : editor.findChildren<QCheckBox*>())
            if (box->text() == text)
                return box;
        return nullptr;
    }

    // Sends one key press per QChar straight to the field, so neither focus nor a visible window
    // is needed. The text of the event carries the character and the key code stays 0. A character
    // outside the basic plane would arrive as two surrogate halves, so keep to simple letters.
    static void type(QLineEdit* field, const QString& text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
    }
};

} // namespace

// Saving is per key press, not per finished name: three letters must give exactly three saves.
TEST_F(ModeEditorTest, EachTypedCharacterIsStampedAndSaved)
{
    auto mode = addMode(QStringLiteral("Mail"));
    auto editor = makeEditor(mode);
    auto* name = editor->findChild<QLineEdit*>(QStringLiteral("modeNameField"));
    ASSERT_NE(name, nullptr);
    // Typed text goes in at the cursor; the expected "Mailabc" needs it to be after "Mail".
    name->setCursorPosition(name->text().size());
    saves = 0;
    type(name, QStringLiteral("abc"));
    EXPECT_EQ(saves, 3);
    // Both columns are read in one expression. The bar keeps the end of the name apart from the
    // start of the device identifier.
    EXPECT_EQ(column(mode, QStringLiteral("name || '|' || lastEditedDeviceID")),
              QStringLiteral("Mailabc|") + QString::fromLatin1(deviceID));
    // Return changes nothing, so it saves nothing.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(name, &enter);
    EXPECT_EQ(saves, 3);
}

TEST_F(ModeEditorTest, LookingAtModesStampsNothing)
{
    auto a = addMode(QStringLiteral("A"), 0);
    auto b = addMode(QStringLiteral("B"), 1);
    // The coalesce matters: in SQL, NULL joined to a text is NULL, and group_concat skips NULL, so
    // a mode that was never stamped would drop out of the comparison unnoticed.
    const QString before =
        sql("SELECT group_concat(coalesce(updatedAt, 'none') || lastEditedDeviceID) FROM TranscriptionMode");
    auto page = makePage();
    saves = 0;
    page->select(a->id);
    settle();
    page->select(b->id);
    settle();
    page->select(std::nullopt);
    // Destroying the page comes before the last check, so that a write made while closing would be
    // counted too.
    page.reset();
    settle();
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(sql("SELECT group_concat(coalesce(updatedAt, 'none') || lastEditedDeviceID) FROM TranscriptionMode"),
              before);
}

TEST_F(ModeEditorTest, PickingTheSelectedSymbolChangesNothingAndAnotherFoldsTheGridAndSaves)
{
    auto mode = addMode(QStringLiteral("Mode"));
    mode->emoji = QString::fromUtf8("\xF0\x9F\x8E\xA4");
    ASSERT_TRUE(context->save());
    auto editor = makeEditor(mode);
    editor->setIconGridExpanded(true);
    ASSERT_NE(editor->iconPicker(), nullptr);
    EXPECT_TRUE(editor->isIconGridExpanded());
    saves = 0;
    // "waveform" is the symbol the mode already has. Clicking it is no change: no save, and the
    // grid stays open.
    editor->iconPicker()->cell(QStringLiteral("waveform"))->click();
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(editor->isIconGridExpanded());
    editor->iconPicker()->cell(QStringLiteral("leaf"))->click();
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(editor->isIconGridExpanded());
    EXPECT_EQ(column(mode, QStringLiteral("icon")), QStringLiteral("leaf"));
    // The emoji set on another device still stands for the mode.
    EXPECT_EQ(editor->badge()->emojiCharacter(), QString::fromUtf8("\xF0\x9F\x8E\xA4"));

    // Colours: the same key again saves nothing.
    auto swatch = [&](ColorSwatchPicker* picker, int index) {
        static_cast<QToolButton*>(picker->cells()[index])->click();
    };
    // Cell 0 is the "default" key and the palette follows it, so cell 1 is blue and cell 8 is red.
    // The first click repeats the stored default and leaves the count at 1; the next two are real
    // changes and bring it to 3.
    swatch(editor->backgroundPicker(), 0);
    EXPECT_EQ(saves, 1);
    swatch(editor->backgroundPicker(), 8);
    swatch(editor->foregroundPicker(), 1);
    EXPECT_EQ(saves, 3);
    EXPECT_EQ(column(mode, QStringLiteral("iconBackgroundColorRaw || iconForegroundColorRaw")),
              QStringLiteral("redblue"));
    EXPECT_EQ(editor->badge()->backgroundColor(), *ColorSwatchPicker::color(QStringLiteral("red")));
    // A screen reader tells the two rows apart, and which colour each has.
    EXPECT_EQ(editor->backgroundPicker()->cells()[8]->accessibleName(), QStringLiteral("Rouge, couleur du fond"));
    EXPECT_EQ(editor->foregroundPicker()->cells()[8]->accessibleName(), QStringLiteral("Rouge, couleur du symbole"));
    // Only the chosen swatch carries a description. Red was picked for the background, so cell 0
    // no longer has one.
    EXPECT_EQ(editor->backgroundPicker()->cells()[8]->accessibleDescription(), QStringLiteral("choisie"));
    EXPECT_EQ(editor->backgroundPicker()->cells()[0]->accessibleDescription(), QString());
}

TEST_F(ModeEditorTest, TheAppDefaultClearsBothHalvesAndAIOffKeepsTheChoices)
{
    auto preset = std::make_shared<PromptPreset>(QStringLiteral("Formel"), QStringLiteral("Sois formel."), 0);
    // Only the leading emoji is used in the pop-up; the word after it must not show in the item
    // text checked below.
    preset->emoji = QString::fromUtf8("\xF0\x9F\x8E\xA9 chapeau");
    auto trashed = std::make_shared<PromptPreset>(QStringLiteral("Jeté"), QStringLiteral("non"), 1);
    trashed->moveToTrash();
    context->insert(preset);
    context->insert(trashed);
    auto mode = addMode(QStringLiteral("Mode"));
    mode->enableAIEnhancement = true;
    // Only the provider is set and the model stays empty. An override counts only when both halves
    // are there, so the picker must show entry 0, the application's default.
    mode->aiOverrideProviderRaw = QStringLiteral("claude");
    ASSERT_TRUE(context->save());

    auto page = makePage();
    page->select(mode->id);
    ModeEditor* editor = page->editor();
    auto* ai = editor->findChild<AIModelPicker*>();
    auto* prompt = editor->findChild<PromptPresetPicker*>();
    ASSERT_TRUE(ai && prompt);
    EXPECT_EQ(ai->currentIndex(), 0) << "half an override is the application's choice";
    // Two entries: the one at index 0 that stands for no preset of its own, and "Formel". The
    // preset in the trash is not offered.
    ASSERT_EQ(prompt->count(), 2);
    EXPECT_EQ(prompt->itemText(1), QString::fromUtf8("\xF0\x9F\x8E\xA9 Formel"));
    saves = 0;
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // emitting it by hand plays the user's part. Entry 0 was already showing, yet this first
    // choice saves, because it clears the leftover provider. The second finds both halves empty
    // and saves nothing.
    Q_EMIT ai->activated(0);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(
        column(mode, QStringLiteral("coalesce(aiOverrideProviderRaw, 'none') || coalesce(aiOverrideModel, 'none')")),
        QStringLiteral("nonenone"));
    Q_EMIT ai->activated(0);
    EXPECT_EQ(saves, 1);

    // Looks the model up by its display name, trimmed because the item text may be padded, and
    // keeps the first match. The assertion after the loop refuses -1 (not found) as well as 0 (the
    // default entry).
    int gpt = -1;
    for (int i = 0; i < ai->count(); ++i)
        if (ai->itemText(i).trimmed() == modelDisplayName(QStringLiteral("gpt-5-mini")) && gpt < 0)
            gpt = i;
    ASSERT_GT(gpt, 0);
    Q_EMIT ai->activated(gpt);
    Q_EMIT prompt->activated(1);
    // The model choice writes provider and model in a single save and the preset adds another: 1 +
    // 2 = 3.
    EXPECT_EQ(saves, 3);
    EXPECT_EQ(column(mode, QStringLiteral("aiOverrideProviderRaw || aiOverrideModel || promptPresetID")),
              QStringLiteral("openaigpt-5-mini") + upper(preset->id));

    QCheckBox* enhancement = toggle(*editor, QStringLiteral("Activer l'amélioration IA"));
    ASSERT_NE(enhancement, nullptr);
    // Switching the enhancement off hides both pickers but must leave their columns alone; only
    // the leading flag turns to 0.
    enhancement->click();
    EXPECT_FALSE(ai->isVisibleTo(editor));
    EXPECT_FALSE(prompt->isVisibleTo(editor));
    EXPECT_EQ(
        column(mode,
               QStringLiteral("enableAIEnhancement || aiOverrideProviderRaw || aiOverrideModel || promptPresetID")),
        QStringLiteral("0openaigpt-5-mini") + upper(preset->id));
    // Switching it on again brings the same choices back, since they were never cleared.
    enhancement->click();
    EXPECT_TRUE(ai->isVisibleTo(editor));
    EXPECT_EQ(ai->currentIndex(), gpt);
    EXPECT_EQ(prompt->currentIndex(), 1);

    // A preset that goes to the trash leaves the pop-up with no selection, the value stays.
    preset->moveToTrash();
    ASSERT_TRUE(context->save());
    // The pop-up follows the saved context by itself, with no reselection of the mode. The
    // remaining entry is index 0, but selecting it would wrongly say that the mode has no preset,
    // hence -1.
    EXPECT_EQ(prompt->count(), 1);
    EXPECT_EQ(prompt->currentIndex(), -1);
    EXPECT_EQ(column(mode, QStringLiteral("promptPresetID")), upper(preset->id));
}

TEST_F(ModeEditorTest, BindingAnApplicationOfAnotherModeMovesItHere)
{
    auto mine = addMode(QStringLiteral("Mine"), 0);
    auto other = addMode(QStringLiteral("Other"), 1);
    // The table goes from application to mode, so an application has at most one mode and binding
    // it again replaces the earlier one. Here Slack starts out with the other mode.
    triggers->table.insert(QStringLiteral("org.slack"), AppModeTriggers::modeIDString(other->id));
    triggers->save();
    frontmost.setRunning({{QStringLiteral("org.slack"), QStringLiteral("Slack"), 10, false},
                          {QStringLiteral("org.mail"), QStringLiteral("Mail"), 11, false}});
    frontmost.setName(QStringLiteral("org.slack"), QStringLiteral("Slack"));
    auto editor = makeEditor(mine);
    // The menu is not filled at once, so the test waits for both running applications before it
    // indexes the actions.
    ASSERT_TRUE(test::spinUntil([&] { return editor->runningAppsMenu()->actions().size() == 2; }));
    const QString before = sql("SELECT group_concat(coalesce(updatedAt, 'none')) FROM TranscriptionMode");
    saves = 0;
    editor->runningAppsMenu()->actions()[0]->trigger();
    EXPECT_EQ(editor->triggerBundleIDs(), QStringList{QStringLiteral("org.slack")});
    EXPECT_TRUE(triggers->bundleIDs(other->id).isEmpty());
    // A second AppModeTriggers built from the same frontmost object finds the binding as well, so
    // it was stored and not just changed in memory.
    EXPECT_EQ(AppModeTriggers(frontmost).bundleIDs(mine->id), QStringList{QStringLiteral("org.slack")});
    EXPECT_NE(editor->findChild<QWidget*>(QStringLiteral("triggerApp:org.slack")), nullptr);
    // The table is this computer's: the record is neither stamped nor saved.
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(sql("SELECT group_concat(coalesce(updatedAt, 'none')) FROM TranscriptionMode"), before);

    // The row's only tool button of interest is its remove button. It belongs to the row, so the
    // pointer must not be used once the row is gone.
    auto* remove = editor->findChild<QWidget*>(QStringLiteral("triggerApp:org.slack"))->findChild<QToolButton*>();
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Retirer cette app"));
    remove->click();
    settle();
    EXPECT_TRUE(editor->triggerBundleIDs().isEmpty());
    EXPECT_EQ(editor->findChild<QWidget*>(QStringLiteral("triggerApp:org.slack")), nullptr);
    // The whole table is empty: removing the binding does not hand Slack back to the mode it was
    // taken from.
    EXPECT_TRUE(AppModeTriggers(frontmost).table.isEmpty());
}

TEST_F(ModeEditorTest, TheEditorDeletesNothingAndAnEditAfterTheDeletionNeverBringsTheModeBack)
{
    auto mode = addMode(QStringLiteral("Mode"));
    int asked = 0;
    // The delete button only calls the callback. The row is still there afterwards, so the
    // deletion itself is left to whoever opened the editor.
    auto editor = makeEditor(mode, [&] { ++asked; });
    editor->findChild<QPushButton*>(QStringLiteral("deleteModeButton"))->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(sql("SELECT count(*) FROM TranscriptionMode"), QStringLiteral("1"));

    // The mode is deleted while its editor is still open. The shared pointer keeps the object
    // alive, so the controls can still write into it; what must not happen is that such a write
    // inserts the row again. A text field and a check box are both tried.
    context->remove(mode);
    ASSERT_TRUE(context->save());
    type(editor->findChild<QLineEdit*>(QStringLiteral("modeNameField")), QStringLiteral("x"));
    toggle(*editor, QStringLiteral("Retirer les silences (VAD local)"))->click();
    EXPECT_EQ(sql("SELECT count(*) FROM TranscriptionMode"), QStringLiteral("0"));
}

TEST_F(ModeEditorTest, TogglesFollowTheirConditionsAndWriteTheirField)
{
    auto mode = addMode(QStringLiteral("Mode"));
    // Set before the editor is built, so the unchecked box below shows that the stored value is
    // read. The same 0 at the end shows that hiding the box does not change it.
    mode->sendsDictionaryBias = false;
    ASSERT_TRUE(context->save());
    auto editor = makeEditor(mode);
    QCheckBox* live = toggle(*editor, QStringLiteral("Transcription en direct"));
    QCheckBox* inserts = toggle(*editor, QStringLiteral("Écrire au fil de l'eau"));
    QCheckBox* bias = toggle(*editor, QStringLiteral("Envoyer le dictionnaire"));
    ASSERT_TRUE(live && inserts && bias);
    EXPECT_FALSE(live->isVisibleTo(editor.get()));
    EXPECT_FALSE(inserts->isVisibleTo(editor.get()));
    EXPECT_TRUE(bias->isVisibleTo(editor.get()));
    EXPECT_FALSE(bias->isChecked());

    auto* provider = editor->findChild<QComboBox*>(QStringLiteral("providerBox"));
    // Three rules are followed through two engine changes. Live transcription shows only for an
    // engine that offers it, writing as one speaks shows while live is on, and the dictionary box
    // depends on the engine alone. With NVIDIA the live box is hidden but its value stays 1, so
    // its dependent option remains visible.
    Q_EMIT provider->activated(2); // Apple Speech
    EXPECT_TRUE(live->isVisibleTo(editor.get()));
    live->click();
    EXPECT_TRUE(inserts->isVisibleTo(editor.get()));
    Q_EMIT provider->activated(3); // NVIDIA
    EXPECT_FALSE(live->isVisibleTo(editor.get()));
    EXPECT_TRUE(inserts->isVisibleTo(editor.get())) << "still live: its own option stays";
    EXPECT_FALSE(bias->isVisibleTo(editor.get()));
    // Reads as provider "parakeet", live 1, dictionary 0.
    EXPECT_EQ(column(mode, QStringLiteral("transcriptionProviderRaw || liveTranscription || sendsDictionaryBias")),
              QStringLiteral("parakeet10"));

    auto* language = editor->findChild<QComboBox*>(QStringLiteral("languageBox"));
    ASSERT_EQ(language->count(), 10);
    saves = 0;
    Q_EMIT language->activated(0); // "auto" already
    EXPECT_EQ(saves, 0);
    Q_EMIT language->activated(2);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(column(mode, QStringLiteral("language")), QStringLiteral("fr-FR"));
}

// An engine that runs on the computer keeps the voice here, but not every dictation's text: the
// choice says what still goes to the language-model vendor and how to keep it here.
TEST_F(ModeEditorTest, AnOnDeviceEngineSaysWhatStillLeavesTheComputer)
{
    auto mode = addMode(QStringLiteral("Mode"));
    auto editor = makeEditor(mode);
    auto* provider = editor->findChild<QComboBox*>(QStringLiteral("providerBox"));
    auto* note = editor->findChild<QLabel*>(QStringLiteral("onDeviceNote"));
    ASSERT_TRUE(provider && note);
    // The text is read once, before any engine is chosen: the wording does not depend on the
    // engine, only the visibility does. Fragments are compared so that the sentences around them
    // can change.
    const QString said = note->text();
    for (const char* text : {"ta voix reste sur cet ordinateur", "« Améliorer automatiquement les dictées difficiles »",
                             "classement des dictées par catégorie", "Pour tout garder ici", "« Classification »"})
        EXPECT_TRUE(said.contains(QString::fromUtf8(text))) << text;
    // The order goes from remote to local and back to remote, so the note has to appear and also
    // disappear again.
    const struct {
        const char* engine;
        bool onDevice;
    } engines[] = {{"groq", false}, {"apple", true}, {"whisperLocal", true}, {"parakeet", true}, {"deepgram", false}};
    for (const auto& e : engines) {
        // The entry is looked up by its stored key, so the order of the engines in the box does
        // not matter here.
        Q_EMIT provider->activated(provider->findData(QString::fromLatin1(e.engine)));
        EXPECT_EQ(note->isVisibleTo(editor.get()), e.onDevice) << e.engine;
    }
}

TEST_F(ModeEditorTest, TheSystemRecogniserOffersOnlyTheLanguagesItKnows)
{
    auto mode = addMode(QStringLiteral("Mode"));
    mode->language = QStringLiteral("fr-FR");
    ASSERT_TRUE(context->save());
    auto editor = makeEditor(mode);
    auto* provider = editor->findChild<QComboBox*>(QStringLiteral("providerBox"));
    auto* language = editor->findChild<QComboBox*>(QStringLiteral("languageBox"));
    ASSERT_TRUE(provider && language);
    // Reads the codes afresh at each call, because a change of engine changes the list. The order
    // is kept, since it is compared below.
    const auto offered = [&] {
        QStringList codes;
        for (int i = 0; i < language->count(); ++i)
            codes << language->itemData(i).toString();
        return codes;
    };
    EXPECT_EQ(offered().size(), 10);

    // Choosing the system recogniser gives up a language it cannot do.
    Q_EMIT provider->activated(provider->findData(QStringLiteral("apple")));
    EXPECT_EQ(offered(), (QStringList{QStringLiteral("auto"), QStringLiteral("en-US")}));
    EXPECT_EQ(language->currentData().toString(), QStringLiteral("auto"));
    EXPECT_EQ(language->currentText(), QStringLiteral("Automatique — English (US)"));
    EXPECT_EQ(column(mode, QStringLiteral("transcriptionProviderRaw || '|' || language")),
              QStringLiteral("apple|auto"));

    // Another engine offers them all again.
    Q_EMIT provider->activated(provider->findData(QStringLiteral("groq")));
    // The list is back to ten entries, but the French given up earlier is not restored: the mode
    // stays on automatic.
    EXPECT_EQ(offered().size(), 10);
    EXPECT_EQ(language->currentText(), QStringLiteral("Détection automatique"));
}

TEST_F(ModeEditorTest, AStoredLanguageTheEngineLacksShowsButCannotBePickedAgain)
{
    auto mode = addMode(QStringLiteral("Mode"));
    mode->transcriptionProviderRaw = QStringLiteral("apple");
    mode->transcriptionModel = QStringLiteral("apple-on-device");
    mode->language = QStringLiteral("de-DE");
    ASSERT_TRUE(context->save());
    // Zeroed before the editor is built, unlike in most tests here, so that a save made by the
    // constructor would be caught.
    saves = 0;
    auto editor = makeEditor(mode);
    auto* language = editor->findChild<QComboBox*>(QStringLiteral("languageBox"));
    // The two languages the engine knows, plus the stored German added at index 2 so that the box
    // can show what the record really holds. Opening the editor does not replace it with "auto",
    // as choosing the engine would.
    ASSERT_EQ(language->count(), 3);
    EXPECT_EQ(language->currentText(), QStringLiteral("Deutsch — non prise en charge par ce moteur"));
    // Whether a single entry can be picked is a flag of the item, which is reached through
    // QStandardItemModel. The cast gives null if the box uses another kind of model.
    const auto* model = qobject_cast<QStandardItemModel*>(language->model());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->item(2)->isEnabled());
    EXPECT_EQ(saves, 0) << "looking changes nothing";
    EXPECT_EQ(column(mode, QStringLiteral("language")), QStringLiteral("de-DE"));

    // The model is named for what it is.
    auto* modelBox = editor->findChild<QComboBox*>(QStringLiteral("modelBox"));
    ASSERT_NE(modelBox, nullptr);
    EXPECT_EQ(modelBox->currentText(), QStringLiteral("Reconnaissance système (PocketSphinx)"));
}

} // namespace tirn
