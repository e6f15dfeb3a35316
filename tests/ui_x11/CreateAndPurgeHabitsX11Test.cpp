// Habits with the mouse and the keyboard on the real application and the session's real X
// server (xdotool), the store read back: a stray notch of the wheel never moves a retention
// picker, and one moved by a key or a click asks before it deletes, now or later, keys typed
// ahead answering nothing; a new note, prompt, mode, power mode or dictionary entry takes the
// keyboard in its name, its given name selected; a first run offers its mode before any
// dictation.
#include "RunningAppTest.h"
#include "core/SharedDefaults.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "support/Await.h"
#include "support/WindowPicture.h"
#include "support/Xdotool.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/history/DictionaryEditor.h"
#include "ui/history/DictionaryView.h"
#include "ui/modes/ModeEditor.h"
#include "ui/modes/ModesView.h"
#include "ui/modes/PowerModeEditor.h"
#include "ui/modes/PowerModeView.h"
#include "ui/notes/NoteEditor.h"
#include "ui/notes/NotesView.h"
#include "ui/prompts/PromptEditor.h"
#include "ui/prompts/PromptsView.h"
#include "ui/settings/RetentionSection.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/MainNavigation.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/RootView.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/TirnApp.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <functional>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Drives the running application with pointer and key events sent by xdotool, then judges the
// result by the widgets on screen and by what the store and the shared defaults hold. The fixture
// saves its items through the application's main context and reads them back through a new context
// for each query. The retention tests open the settings, move a picker, look at the question and
// answer it, checking the data before and after. The creation test runs a table of closures in
// order against one main window, so a case starts on the page the previous one left.
QPoint centerOf(const QWidget* w)
{
    return w->mapToGlobal(w->rect().center());
}

// Opens the picker's list with a click and waits for it.
bool openList(QComboBox* picker)
{
    // The wait matters to clickRow, which works out where to click from the geometry of the open
    // list.
    return test::xdotoolClickAt(centerOf(picker)) && test::spinUntil([&] { return picker->view()->isVisible(); }, 3s);
}

// A click on one row of the open list.
bool clickRow(QComboBox* picker, const QString& text)
{
    // A text that is not in the picker gives row -1 and an empty rectangle; the test on row stops
    // the expression before a click is sent. The list is not scrolled, so the row must already be
    // in view. Success also requires the list to close, which leaves the screen clear for the next
    // click.
    const int row = picker->findText(text);
    QAbstractItemView* view = picker->view();
    const QRect rect = view->visualRect(picker->model()->index(row, 0));
    return row >= 0 && test::xdotoolClickAt(view->viewport()->mapToGlobal(rect.center()))
        && test::spinUntil([&] { return !view->isVisible(); }, 3s);
}

// Gives the tests typed access to the store and a way to the retention pickers. Items are written
// with the main context and read with others, so a check sees what was saved and not just what the
// test still holds.
class CreateAndPurgeHabitsX11Test : public test::RunningAppTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the window used below comes from it. The fixed size
        // gives the pages the same layout in each test, which clicks at screen positions depend
        // on.
        RunningAppTest::SetUp();
        if (window)
            window->resize(1080, 700);
        test::spinFor(200ms);
    }

    std::unique_ptr<ModelContext> fresh() { return app->modelContainer().makeContext(); }

    // The context lasts only until the end of the fetch statement; the items outlive it through
    // their shared pointers. A failed fetch reads as an empty list.
    template <class T>
    std::vector<std::shared_ptr<T>> storedAll()
    {
        auto all = fresh()->fetch<T>();
        return all ? *all : std::vector<std::shared_ptr<T>>{};
    }

    // Looks through a new fetch of the whole type and gives null when no item has the id. Callers
    // use that null as the sign that a purge took the item, and can poll it since nothing is kept
    // between calls.
    template <class T>
    std::shared_ptr<T> stored(const QUuid& id)
    {
        for (const auto& item : storedAll<T>())
            if (item->id == id)
                return item;
        return nullptr;
    }

    // Saves at once, since the checks read through other contexts. Dates and other fields must be
    // set before the call. The item is handed back so that a caller can take its id in the same
    // expression.
    template <class T>
    std::shared_ptr<T> insert(std::shared_ptr<T> item)
    {
        app->mainContext().insert(item);
        EXPECT_TRUE(app->mainContext().save());
        return item;
    }

    // Opens the settings and brings the retention section into view, giving null when there is no
    // window or no section. The order counts: the window must be active to receive keys, the form
    // must be whole before the section is looked up, and the scroll comes last, because xdotool
    // can only click what is on screen.
    RetentionSection* openRetention()
    {
        TirnApp::showSettings();
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a pointer cannot do. The null checks below end the work instead.
        EXPECT_TRUE(
            test::spinUntil([&] { return app->settingsWindow() && app->settingsWindow()->isActiveWindow(); }, 5s));
        SettingsWindow* settings = app->settingsWindow();
        if (!settings)
            return nullptr;
        settings->resize(settings->width(), 600);
        auto* form = settings->findChild<SettingsView*>();
        EXPECT_TRUE(form && test::spinUntil([&] { return form->isWhole(); }, 5s));
        auto* section = settings->findChild<RetentionSection*>();
        // The margin of 120 pixels applies above and below, so the section does not end up flush
        // against the edge of the view.
        if (section)
            settings->findChild<SettingsView*>()->ensureWidgetVisible(section, 0, 120);
        test::spinFor(300ms);
        return section;
    }
};

} // namespace

TEST_F(CreateAndPurgeHabitsX11Test, ARetentionChangeThatWouldDeleteAsksFirstWhateverInputMadeIt)
{
    // The age of 100 days is chosen against the periods used below: "7 jours" and "30 jours" would
    // delete the items, while "1 an", 365 days, would not yet.
    const QDateTime longAgo = QDateTime::currentDateTimeUtc().addDays(-100);
    auto note = std::make_shared<Note>(QStringLiteral("Ancienne"), QStringLiteral("Gardée"), false);
    note->createdAt = note->updatedAt = longAgo;
    insert(note);
    auto dictation = std::make_shared<Transcription>(QStringLiteral("Dictée gardée"), 3.0, QStringLiteral("Normal"),
                                                     QStringLiteral("local"), QStringLiteral("m"), false);
    dictation->createdAt = longAgo;
    insert(dictation);
    // The dictation is compared by its text and not just by its presence, so a record that stayed
    // but lost its words counts as damage. The absence of tombstones shows that no deletion was
    // recorded either.
    const auto intact = [&] {
        return stored<Note>(note->id) && stored<Transcription>(dictation->id)->text == QStringLiteral("Dictée gardée")
            && storedAll<DeletionTombstone>().empty();
    };

    RetentionSection* section = openRetention();
    ASSERT_NE(section, nullptr);
    // One way of moving a picker and one key to answer with. Both keys decline: Escape cancels,
    // and Return presses the default button, which is checked below to be the cancel button.
    struct Case {
        const char* name;
        QComboBox* picker;
        std::function<bool(QComboBox*)> change; // leaves the picker on a period that deletes
        const char* answer;
    };
    const auto wheelAfterTheList = [](QComboBox* picker) {
        // The list opened and closed with Escape leaves the keyboard in the picker.
        if (!openList(picker) || !test::xdotoolKey(QStringLiteral("Escape")))
            return false;
        test::spinUntil([&] { return !picker->view()->isVisible(); }, 3s);
        const QPoint at = centerOf(picker);
        // Button 5 is a wheel notch downwards in X. From "Jamais" that is the direction of the
        // next period, "7 jours", so a picker that obeyed the wheel would show it.
        return test::xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                              QStringLiteral("click"), QStringLiteral("5")});
    };
    // The focus is set from code but the key is real. On a closed picker Down moves straight to
    // the next item, here from "Jamais" to "7 jours", without opening the list.
    const auto arrowDown = [](QComboBox* picker) {
        picker->setFocus(Qt::TabFocusReason);
        return test::xdotoolKey(QStringLiteral("Down"));
    };
    const auto clickInTheList = [](QComboBox* picker) {
        return openList(picker) && clickRow(picker, QStringLiteral("30 jours"));
    };
    // A notch of the wheel, even over the picker that has the keyboard, changes nothing: a
    // period set by a stray notch would delete later without a question.
    for (QComboBox* picker : {section->notePicker(), section->dictationPicker()}) {
        ASSERT_TRUE(wheelAfterTheList(picker));
        test::spinFor(400ms);
        EXPECT_TRUE(picker->hasFocus());
        EXPECT_EQ(picker->currentText(), QStringLiteral("Jamais"));
        EXPECT_EQ(test::shownMessageBox(), nullptr);
        // A setting never written and a stored 0 both mean "Jamais", hence value_or(0) in these
        // checks.
        EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::noteRetentionDays).value_or(0), 0);
        EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::dictationRetentionDays).value_or(0), 0);
        EXPECT_TRUE(intact());
    }
    // The same picker can appear several times because each case declines and so ends on "Jamais"
    // again, which the loop asserts before it makes the next change.
    const std::vector<Case> cases = {
        {"notes, arrow key", section->notePicker(), arrowDown, "Return"},
        {"notes, arrow key", section->notePicker(), arrowDown, "Escape"},
        {"notes, list", section->notePicker(), clickInTheList, "Escape"},
        {"dictations, arrow key", section->dictationPicker(), arrowDown, "Return"},
        {"dictations, list", section->dictationPicker(), clickInTheList, "Escape"},
    };
    int pictures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.answer);
        ASSERT_EQ(c.picker->currentText(), QStringLiteral("Jamais"));
        ASSERT_TRUE(c.change(c.picker));
        // A guarded pointer, because the box may be destroyed once it is answered; the later waits
        // take a null pointer as closed.
        QPointer<QMessageBox> box;
        // The result of the wait is left aside on purpose: if no question comes, the data is still
        // checked first, and the assertion on the box then ends the test.
        test::spinUntil([&] { return (box = test::shownMessageBox()) && box->isVisible() && box->isActiveWindow(); },
                        5s);
        EXPECT_TRUE(intact()) << "nothing goes before the answer";
        ASSERT_TRUE(box) << "the change asks first";
        // While the question is open the picker already shows the new period, but the stored value
        // is still 0: the setting is written only after a confirmation.
        EXPECT_NE(c.picker->currentText(), QStringLiteral("Jamais"));
        EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::noteRetentionDays).value_or(0), 0);
        EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::dictationRetentionDays).value_or(0), 0);
        EXPECT_TRUE(
            box->text().contains(QString::fromUtf8(c.picker == section->notePicker() ? "une note" : "une dictée")))
            << qPrintable(box->text());
        EXPECT_EQ(box->defaultButton(), DestructiveConfirmation::cancelButton(box));
        // The counter is raised after the comparison and before the name is built: the first two
        // cases save pictures 1 and 2, and the others save none.
        if (pictures++ < 2) {
            EXPECT_TRUE(test::saveWindowPicture(*box, QStringLiteral("retention-question-%1.png").arg(pictures)));
        }
        // A visible, active box may not accept keys yet. The answer has to wait for takesKeys, or
        // the key could be ignored and the box stay open.
        ASSERT_TRUE(test::spinUntil([&] { return box && DestructiveConfirmation::takesKeys(box); }, 3s));
        ASSERT_TRUE(test::xdotoolKey(QString::fromLatin1(c.answer)));
        EXPECT_TRUE(test::spinUntil([&] { return !box || !box->isVisible(); }, 3s));
        test::spinFor(200ms);
        EXPECT_EQ(c.picker->currentText(), QStringLiteral("Jamais")) << "the picker is put back";
        EXPECT_TRUE(intact());
        EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::noteRetentionDays).value_or(0), 0);
        EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::dictationRetentionDays).value_or(0), 0);
    }

    // A period that deletes nothing yet still asks: it will delete later, without a question.
    QComboBox* notes = section->notePicker();
    ASSERT_TRUE(openList(notes) && clickRow(notes, QStringLiteral("1 an")));
    QPointer<QMessageBox> later;
    ASSERT_TRUE(test::spinUntil(
        [&] { return (later = test::shownMessageBox()) && DestructiveConfirmation::takesKeys(later); }, 5s));
    EXPECT_EQ(later->text(), QStringLiteral("Supprimer les notes après « 1 an » ?"));
    EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::noteRetentionDays).value_or(0), 0);
    ASSERT_TRUE(test::xdotoolClickAt(centerOf(DestructiveConfirmation::confirmButton(later))));
    EXPECT_TRUE(test::spinUntil(
        [&] { return SharedDefaults::integer(SharedDefaultsKey::noteRetentionDays).value_or(0) == 365; }, 3s));
    test::spinFor(200ms);
    // At 100 days the note is younger than the 365 just confirmed, so the purge has nothing to
    // take.
    EXPECT_TRUE(intact());

    // Confirmed, the purge runs: the old note goes, with its tombstone for the other devices.
    ASSERT_TRUE(openList(notes) && clickRow(notes, QStringLiteral("30 jours")));
    QPointer<QMessageBox> box;
    ASSERT_TRUE(test::spinUntil(
        [&] { return (box = test::shownMessageBox()) && box->isVisible() && box->isActiveWindow(); }, 5s));
    ASSERT_TRUE(test::xdotoolClickAt(centerOf(DestructiveConfirmation::confirmButton(box))));
    // Now 100 days exceed the 30 chosen, so the note must go. The store is polled, since the purge
    // may end after the click returns.
    EXPECT_TRUE(test::spinUntil([&] { return stored<Note>(note->id) == nullptr; }, 3s));
    EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::noteRetentionDays), 30);
    EXPECT_EQ(notes->currentText(), QStringLiteral("30 jours"));
    // Exactly one tombstone, for the note. The dictation is as old but has its own period, still
    // "Jamais", so it keeps its text.
    EXPECT_EQ(storedAll<DeletionTombstone>().size(), 1u);
    EXPECT_EQ(stored<Transcription>(dictation->id)->text, QStringLiteral("Dictée gardée"));

    // A longer period deletes nothing the shorter one would not have: it applies at once.
    ASSERT_TRUE(openList(notes) && clickRow(notes, QStringLiteral("90 jours")));
    EXPECT_TRUE(test::spinUntil(
        [&] { return SharedDefaults::integer(SharedDefaultsKey::noteRetentionDays).value_or(0) == 90; }, 3s));
    test::spinFor(200ms);
    EXPECT_EQ(test::shownMessageBox(), nullptr);
}

TEST_F(CreateAndPurgeHabitsX11Test, KeysTypedAheadOnARetentionPickerNeverAnswerItsQuestion)
{
    std::vector<QUuid> notes;
    // Both ages lie between 7 and 30 days: a purge at "7 jours" would take both notes and one at
    // "30 jours" neither. Any loss therefore points to the period the keys only passed through.
    for (int days : {10, 20}) {
        auto note =
            std::make_shared<Note>(QStringLiteral("Note de %1 jours").arg(days), QStringLiteral("Gardée"), false);
        note->createdAt = note->updatedAt = QDateTime::currentDateTimeUtc().addDays(-days);
        notes.push_back(insert(note)->id);
    }
    // Compared with the count at the start and not with zero, so only deletions made by this test
    // matter.
    const size_t tombstones = storedAll<DeletionTombstone>().size();
    const auto intact = [&] {
        for (const QUuid& id : notes)
            if (!stored<Note>(id))
                return false;
        return storedAll<DeletionTombstone>().size() == tombstones;
    };
    // Meant as "30 jours" then "Jamais": the first arrow picks "7 jours", whose question opens
    // while the hand goes on; Down Down from "Jamais" passes "7 jours" the same way.
    const struct {
        // The keys are sent in one go, and stored is the period in force before them, with 0 for
        // "Jamais".
        const char* keys;
        qint64 stored;
    } cases[] = {{"Up Up Return", 30}, {"Down Down Return", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // Written before the settings open, so that the picker starts from it; the assertion on
        // its current data below confirms that it did.
        SharedDefaults::setInteger(c.stored, SharedDefaultsKey::noteRetentionDays);
        RetentionSection* section = openRetention();
        ASSERT_NE(section, nullptr);
        QComboBox* picker = section->notePicker();
        ASSERT_EQ(picker->currentData().toLongLong(), c.stored);
        picker->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(test::spinUntil([&] { return picker->hasFocus(); }, 2s));
        // 150 ms between keys leaves time for the question to open after the first arrow, so that
        // the following keys reach it as they would from a user still typing.
        QStringList args = {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150")};
        args << QString::fromLatin1(c.keys).split(QLatin1Char(' '));
        ASSERT_TRUE(test::xdotool(args));
        test::spinFor(1s);
        EXPECT_TRUE(intact()) << "a question answered by keys typed before it was there";
        // Just 7 is ruled out: it is the period passed on the way, and storing it would mean that
        // a key had confirmed its question. Where the keys finally leave the picker is not fixed
        // here.
        EXPECT_NE(SharedDefaults::integer(SharedDefaultsKey::noteRetentionDays).value_or(0), 7);
        // A question still open is answered now, on purpose, with the safe button.
        if (QPointer<QMessageBox> box = test::shownMessageBox()) {
            EXPECT_EQ(box->focusWidget(), DestructiveConfirmation::cancelButton(box)) << "the arrows moved its focus";
            ASSERT_TRUE(test::spinUntil([&] { return box && DestructiveConfirmation::takesKeys(box); }, 3s));
            ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Escape")));
            EXPECT_TRUE(test::spinUntil([&] { return !box || !box->isVisible(); }, 3s));
        }
        test::spinFor(300ms);
        EXPECT_TRUE(intact());
        // Closed so that the next case opens the settings again with its own stored period.
        app->settingsWindow()->close();
        test::spinFor(200ms);
    }
}

TEST_F(CreateAndPurgeHabitsX11Test, ANewItemTakesTheTypingInItsName)
{
    // A case is made of closures because pages and editors come into being while it runs: the
    // field and the stored name are looked up anew at each poll. An empty done means there is
    // nothing to close.
    struct Case {
        const char* name;
        std::function<bool()> create;          // real input
        std::function<QLineEdit*()> nameField; // the new item's name, on screen
        std::function<QString()> storedName;   // read back from the store
        std::function<void()> done = {};       // closes what the case opened
    };
    const QString typed = QStringLiteral("Titre essai");
    // Takes the note with the latest creation date, whatever the page has selected; an empty store
    // gives an empty name, which never equals the typed text.
    const auto newestNote = [&]() -> QString {
        auto notes = storedAll<Note>();
        const auto it = std::max_element(notes.begin(), notes.end(),
                                         [](const auto& a, const auto& b) { return a->createdAt < b->createdAt; });
        return it == notes.end() ? QString() : (*it)->title;
    };
    // Null until the notes page is current and has an editor, so waiting for this field also
    // proves that Ctrl+N led there from another page.
    const auto notesEditorTitle = [&]() -> QLineEdit* {
        auto* page = qobject_cast<NotesView*>(root->currentPage());
        return page && page->editor() ? page->editor()->titleField() : nullptr;
    };
    const std::vector<Case> cases = {
        {"ctrl+n from the dictation page",
         [&] {
             showPage<QWidget>(SidebarSection::dictation);
             return test::xdotoolKey(QStringLiteral("ctrl+n"));
         },
         notesEditorTitle, newestNote},
        {"ctrl+n with the keyboard in the notes' search",
         [&] {
             auto* page = showPage<NotesView>(SidebarSection::notes);
             // The keyboard is put in the search first: if the new note did not take it over, the
             // typed title would land there, which the last check of the test looks for.
             page->searchField()->setFocus();
             return test::xdotoolKey(QStringLiteral("ctrl+n"));
         },
         notesEditorTitle, newestNote},
        {"the prompts page's +",
         [&] {
             auto* page = showPage<PromptsView>(SidebarSection::prompts);
             return page && test::xdotoolClickAt(centerOf(page->addButton()));
         },
         [&]() -> QLineEdit* {
             auto* page = qobject_cast<PromptsView*>(root->currentPage());
             return page && page->editor() ? page->editor()->nameField() : nullptr;
         },
         [&]() -> QString {
             // The name is read through the page's selection, so this also requires the new prompt
             // to be the selected one. With no selection the name is empty and the wait goes on.
             auto* page = qobject_cast<PromptsView*>(root->currentPage());
             const auto id = page ? page->selectedID() : std::nullopt;
             const auto preset = id ? stored<PromptPreset>(*id) : nullptr;
             return preset ? preset->name : QString();
         }},
        {"the modes page's +",
         [&] {
             auto* page = showPage<ModesView>(SidebarSection::modes);
             auto* add = page ? page->findChild<QToolButton*>(QStringLiteral("newModeButton")) : nullptr;
             return add && test::xdotoolClickAt(centerOf(add));
         },
         [&]() -> QLineEdit* {
             auto* page = qobject_cast<ModesView*>(root->currentPage());
             return page && page->editor() ? page->editor()->nameField() : nullptr;
         },
         [&]() -> QString {
             auto* page = qobject_cast<ModesView*>(root->currentPage());
             const auto id = page ? page->selectedID() : std::nullopt;
             const auto mode = id ? stored<TranscriptionMode>(*id) : nullptr;
             return mode ? mode->name : QString();
         }},
        {"the dictionary's +",
         [&] {
             auto* page = showPage<DictionaryView>(SidebarSection::dictionary);
             return page && test::xdotoolClickAt(centerOf(page->addButton()));
         },
         [&]() -> QLineEdit* {
             auto* page = qobject_cast<DictionaryView*>(root->currentPage());
             return page && page->editor() ? page->editor()->termField() : nullptr;
         },
         [&]() -> QString {
             auto* page = qobject_cast<DictionaryView*>(root->currentPage());
             const auto id = page ? page->selectedID() : std::nullopt;
             const auto entry = id ? stored<DictionaryEntry>(*id) : nullptr;
             return entry ? entry->term : QString();
         }},
        {"the power-mode page's \"Ajouter un Power Mode\"",
         [&] {
             auto* page = showPage<PowerModeView>(SidebarSection::powerMode);
             auto* add = page ? page->findChild<QPushButton*>(QStringLiteral("addPowerModeButton")) : nullptr;
             // This editor is a window of its own. It must be active before the case goes on, or
             // the typing would go to the main window.
             return add && test::xdotoolClickAt(centerOf(add))
                 && test::spinUntil([&] { return page->editor() && page->editor()->isActiveWindow(); }, 5s);
         },
         [&]() -> QLineEdit* {
             auto* page = qobject_cast<PowerModeView*>(root->currentPage());
             return page && page->editor() ? page->editor()->nameField() : nullptr;
         },
         [&]() -> QString {
             auto* page = qobject_cast<PowerModeView*>(root->currentPage());
             // The id comes from the mode held by the editor, not from a selection on the page,
             // and the name is still read from the store.
             const auto mode = page && page->editor() ? stored<TranscriptionMode>(page->editor()->mode()->id) : nullptr;
             return mode ? mode->name : QString();
         },
         [&] {
             auto* page = qobject_cast<PowerModeView*>(root->currentPage());
             if (page && page->editor())
                 page->editor()->close();
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // xdotool sends keys to whichever window has the keyboard, so each case first gives it
        // back to the main window.
        window->activateWindow();
        ASSERT_TRUE(test::spinUntil([&] { return window->isActiveWindow(); }, 3s));
        ASSERT_TRUE(c.create());
        QPointer<QLineEdit> field;
        ASSERT_TRUE(test::spinUntil([&] { return (field = c.nameField()) && field->isVisible(); }, 5s));
        // A short pause for the focus to settle. The field is never clicked or focused from here:
        // the typing goes wherever the new item left the keyboard, which is what is being tested.
        test::spinFor(150ms);
        ASSERT_TRUE(test::xdotoolType(typed));
        // The whole text must match. Had the given name not been selected, the typing would have
        // been added to it and the two would stand together in the field.
        EXPECT_TRUE(test::spinUntil([&] { return field && field->text() == typed; }, 3s))
            << qPrintable(field ? field->text() : QStringLiteral("<the editor went away>"));
        EXPECT_TRUE(test::spinUntil([&] { return c.storedName() == typed; }, 5s)) << qPrintable(c.storedName());
        // The picture is of the field's own window, which for a power mode is the separate editor;
        // the main window stands in when the field is gone.
        EXPECT_TRUE(test::saveWindowPicture(field ? *field->window() : *window,
                                            QStringLiteral("new-item-typed-%1.png").arg(++index)));
        if (c.done)
            c.done();
    }
    auto* notes = qobject_cast<NotesView*>(showPage<QWidget>(SidebarSection::notes));
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(notes->searchField()->text().isEmpty()) << "nothing typed went into the search";
}

TEST_F(CreateAndPurgeHabitsX11Test, AFirstRunListsItsModeBeforeAnyDictation)
{
    // The fixture's profile is fresh: no mode was ever stored.
    auto* modes = showPage<ModesView>(SidebarSection::modes);
    ASSERT_NE(modes, nullptr);
    // The list on screen and the page's own modes are checked separately, and both must hold
    // exactly one.
    ASSERT_TRUE(test::spinUntil([&] { return modes->list()->count() == 1; }, 5s));
    ASSERT_EQ(modes->modes().size(), 1u);
    EXPECT_EQ(modes->modes().front()->name, QStringLiteral("Normal"));
    EXPECT_EQ(modes->modes().front()->transcriptionModel, QStringLiteral("whisper-large-v3-turbo"));
    bool shown = false;
    // The row's text is looked for in labels inside the list, and only visible ones count, so a
    // label that exists but is hidden does not pass.
    for (QLabel* label : modes->list()->findChildren<QLabel*>())
        shown = shown || (label->isVisible() && label->text() == QStringLiteral("Normal"));
    EXPECT_TRUE(shown) << "the row reads Normal";
    EXPECT_TRUE(test::saveWindowPicture(*window, QStringLiteral("first-run-modes.png")));

    QWidget* home = showPage<QWidget>(SidebarSection::dictation);
    ASSERT_NE(home, nullptr);
    QStringList pickers;
    // The texts of the visible pickers are joined into one string, so it is enough for one to
    // offer the mode, and a failure prints them all.
    for (QComboBox* picker : home->findChildren<QComboBox*>())
        if (picker->isVisible())
            pickers << picker->currentText();
    EXPECT_TRUE(pickers.join(QLatin1Char('|')).contains(QStringLiteral("Normal"))) << qPrintable(pickers.join('|'));
    EXPECT_TRUE(test::saveWindowPicture(*window, QStringLiteral("first-run-home.png")));

    // Read after both pages were shown, so a second mode stored by opening either of them would be
    // counted here.
    const auto stored = fresh()->fetch<TranscriptionMode>();
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->front()->name, QStringLiteral("Normal"));
}

} // namespace tirn
