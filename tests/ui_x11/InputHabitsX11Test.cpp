// What a user does by habit with the mouse and the keyboard, on the real application and the
// session's real X server (xdotool): the wheel over the pickers of a page, Return and Escape in
// a confirmation, typing right after a panel opens, the settings window's close keys.
#include "RunningAppTest.h"
#include "model/DeletionTombstone.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/WindowPicture.h"
#include "support/Xdotool.h"
#include "ui/common/ChatInputField.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/history/DictionaryEditor.h"
#include "ui/history/DictionaryView.h"
#include "ui/history/HistoryView.h"
#include "ui/modes/ModeEditor.h"
#include "ui/modes/ModesView.h"
#include "ui/modes/PowerModeEditor.h"
#include "ui/modes/PowerModeView.h"
#include "ui/notes/NoteAssistantPanel.h"
#include "ui/notes/NoteEditor.h"
#include "ui/notes/NotesView.h"
#include "ui/prompts/PromptAssistantView.h"
#include "ui/prompts/PromptsView.h"
#include "ui/settings/KeyBackupSection.h"
#include "ui/settings/KeyBackupSheet.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/MainNavigation.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/RootView.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/TirnApp.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QScrollBar>
#include <QSlider>
#include <QStandardPaths>
#include <QToolButton>

#include <functional>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Every file under the settings folder, by path, with its bytes.
QMap<QString, QByteArray> settingsFiles()
{
    // A map sorted by path, so two readings can be compared directly, keys in the same order. A
    // file that can't be opened is left out and so looks like a missing one.
    QMap<QString, QByteArray> files;
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Lock files come and go around a write and hold no setting; kept in, they would make two
        // equal readings differ.
        if (path.endsWith(QLatin1String(".lock")))
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(path, file.readAll());
    }
    return files;
}

// What a picker shows: the state the wheel must not change.
QString pickerState(QWidget* picker)
{
    // Index and text together: the index alone would miss a text that changed in place. Index 2
    // showing "Normal" gives "2|Normal".
    if (auto* combo = qobject_cast<QComboBox*>(picker))
        return QString::number(combo->currentIndex()) + QLatin1Char('|') + combo->currentText();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(picker))
        return spin->text();
    if (auto* slider = qobject_cast<QSlider*>(picker))
        return QString::number(slider->value());
    // Not reached from pickersIn(), which hands out only the three kinds handled above.
    return {};
}

// The pickers a user could turn in `area`. isVisibleTo() asks whether the widget would show if its
// window did, so those scrolled out of sight are kept while those on a hidden tab or in a
// collapsed block are not.
QList<QWidget*> pickersIn(QWidget* area)
{
    QList<QWidget*> pickers;
    for (QWidget* w : area->findChildren<QWidget*>()) {
        const bool picker =
            qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QSlider*>(w);
        if (picker && w->isVisibleTo(area->window()) && w->isEnabled())
            pickers << w;
    }
    return pickers;
}

// On X11 the wheel is a pair of buttons, 4 for up and 5 for down, and one click is one notch. The
// move and the click go in a single xdotool run so that nothing comes between them. The result
// says only that xdotool ran well, not that anything scrolled.
bool wheelAt(const QPoint& global, bool down)
{
    return test::xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                          QStringLiteral("click"), down ? QStringLiteral("5") : QStringLiteral("4")});
}

class InputHabitsX11Test : public test::RunningAppTest {
protected:
    void SetUp() override
    {
        // The base class may stop early and leave no window, hence the test before resizing.
        RunningAppTest::SetUp();
        if (window)
            window->resize(1100, 720);
    }

    // Opens the settings window and waits until it is active, since the keys sent by xdotool go to
    // the window with the focus. The checks are EXPECT because ASSERT can't be used in a function
    // that returns a value; the caller may therefore get null after a failure.
    SettingsWindow* openSettingsWindow()
    {
        TirnApp::showSettings();
        EXPECT_TRUE(
            test::spinUntil([&] { return app->settingsWindow() && app->settingsWindow()->isActiveWindow(); }, 5s));
        // The form's last blocks come just after it shows.
        auto* form = app->settingsWindow() ? app->settingsWindow()->findChild<SettingsView*>() : nullptr;
        EXPECT_TRUE(form && test::spinUntil([&] { return form->isWhole(); }, 5s));
        test::spinFor(200ms);
        return app->settingsWindow();
    }

    // A context apart from the application's own, so that the checks read what was saved and not
    // the objects the main context has in hand.
    std::unique_ptr<ModelContext> fresh() { return app->modelContainer().makeContext(); }

    // The record `id` as saved, read anew at each call. Null stands both for a record that is gone
    // and for a fetch that failed, so a null never counts as proof that the data is intact.
    template <class T>
    std::shared_ptr<T> stored(const QUuid& id)
    {
        auto context = fresh();
        auto all = context->fetch<T>();
        if (all)
            for (const auto& item : *all)
                if (item->id == id)
                    return item;
        return nullptr;
    }

    // -1 marks a failed fetch, a value no real count can take.
    int tombstones()
    {
        auto all = fresh()->fetch<DeletionTombstone>();
        return all ? int(all->size()) : -1;
    }

    // Saves at once, so that stored() can find the record through its separate context, and gives
    // the item back so a test can make and keep it in one statement.
    template <class T>
    std::shared_ptr<T> insert(std::shared_ptr<T> item)
    {
        app->mainContext().insert(item);
        EXPECT_TRUE(app->mainContext().save());
        return item;
    }

    // The wheel over each picker of `area`, one notch, with the pointer over it: the page
    // scrolls and the picker keeps its value. Returns how many pickers were tried.
    int wheelOverEveryPicker(QScrollArea* area)
    {
        int tried = 0;
        for (QWidget* picker : pickersIn(area)) {
            // The margin of 80 pixels above and below keeps the picker off the edge of the
            // viewport, so its centre can take the pointer.
            area->ensureWidgetVisible(picker, 0, 80);
            test::spinFor(60ms);
            const QPoint center = picker->mapToGlobal(picker->rect().center());
            // A centre still outside the viewport would send the wheel to some other widget. Such
            // a picker is skipped and not counted, which is why the callers ask for a least number
            // tried.
            if (!area->viewport()->rect().contains(area->viewport()->mapFromGlobal(center)))
                continue;
            QScrollBar* bar = area->verticalScrollBar();
            const int before = bar->value();
            // At the bottom of the page a notch down could move nothing and the wait below would
            // run out, so the notch goes up there. With a maximum of 400, a bar at 0 goes down and
            // a bar at 400 goes up.
            const bool down = before < bar->maximum();
            const QString state = pickerState(picker);
            // Taken before the notch, so a failure names the picker by the value it had.
            const QString name = picker->objectName() + QLatin1Char('/') + state;
            EXPECT_TRUE(wheelAt(center, down));
            // A maximum of 0 means the page fits whole and has nothing to scroll. The time is then
            // simply given to a picker that would wrongly react.
            if (bar->maximum() > 0)
                EXPECT_TRUE(test::spinUntil([&] { return bar->value() != before; }, 2s))
                    << "the page scrolls under the pointer over " << qPrintable(name);
            else
                test::spinFor(150ms);
            // The page having moved doesn't prove the picker ignored the event, so a late change
            // gets a moment to show.
            test::spinFor(60ms);
            EXPECT_EQ(pickerState(picker), state) << qPrintable(name);
            EXPECT_FALSE(picker->hasFocus()) << qPrintable(name);
            EXPECT_EQ(test::shownMessageBox(), nullptr) << "no alert after the wheel over " << qPrintable(name);
            // An alert left open would take the input meant for the pickers that follow, so it is
            // dismissed after being reported.
            if (QMessageBox* box = test::shownMessageBox())
                box->reject();
            ++tried;
        }
        return tried;
    }
};

} // namespace

TEST_F(InputHabitsX11Test, TheWheelOverThePickersScrollsTheSettingsAndChangesNothing)
{
    // A note a hundred days old is the witness: a retention picker turned by the wheel could set
    // off a purge, and this note would be among the first to go.
    auto old = std::make_shared<Note>(QStringLiteral("Ancienne"), QStringLiteral("Gardée"), false);
    old->createdAt = old->updatedAt = QDateTime::currentDateTimeUtc().addDays(-100);
    insert(old);

    // The same form is tried in its two homes, the separate window and the main window's page.
    // Each is opened only when its turn comes, since opening one takes the focus from the other.
    const std::vector<std::pair<const char*, std::function<QScrollArea*()>>> forms = {
        {"settings window", [&]() -> QScrollArea* { return openSettingsWindow()->findChild<SettingsView*>(); }},
        {"settings page",
         [&]() -> QScrollArea* {
             window->activateWindow();
             QWidget* page = showPage<QWidget>(SidebarSection::settings);
             auto* form = qobject_cast<SettingsView*>(page);
             // The page may be the form itself or merely hold it, so both are tried.
             return form ? form : page->findChild<SettingsView*>();
         }},
    };
    for (const auto& [name, open] : forms) {
        SCOPED_TRACE(name);
        QScrollArea* area = open();
        ASSERT_NE(area, nullptr);
        // A low window leaves part of a long form out of sight, so that a notch has something to
        // scroll.
        area->window()->resize(area->window()->width(), 600);
        test::spinFor(1500ms); // what the launch writes is written
        const QMap<QString, QByteArray> before = settingsFiles();
        // Without a least number, a form where no picker was found or reached would pass with
        // nothing tried.
        EXPECT_GE(wheelOverEveryPicker(area), 6);
        test::spinFor(300ms);
        const QMap<QString, QByteArray> after = settingsFiles();
        // The keys are compared first, to catch a file added or removed; the loop then compares
        // the bytes one file at a time so that a failure names the file.
        EXPECT_EQ(after.keys(), before.keys());
        for (auto it = before.begin(); it != before.end(); ++it)
            EXPECT_EQ(after.value(it.key()), it.value()) << qPrintable(it.key());
        EXPECT_NE(stored<Note>(old->id), nullptr) << "no purge ran";
    }
}

TEST_F(InputHabitsX11Test, TheWheelOverThePickersOfTheModeScreensChangesNoMode)
{
    auto mode = insert(std::make_shared<TranscriptionMode>(QStringLiteral("Courriel")));
    // The number closing each entry is the least count of pickers that must be tried on that
    // screen. The waits inside the openers don't fail by themselves.
    const std::vector<std::tuple<const char*, std::function<QScrollArea*()>, int>> screens = {
        {"mode editor",
         [&]() -> QScrollArea* {
             auto* page = showPage<ModesView>(SidebarSection::modes);
             page->select(mode->id);
             test::spinUntil([&] { return page->editor() && page->editor()->isVisible(); }, 5s);
             return page->editor();
         },
         3},
        {"dictation page",
         [&]() -> QScrollArea* {
             QWidget* page = showPage<QWidget>(SidebarSection::dictation);
             auto* area = qobject_cast<QScrollArea*>(page);
             return area ? area : page->findChild<QScrollArea*>();
         },
         1},
        {"power-mode page", [&]() -> QScrollArea* { return showPage<PowerModeView>(SidebarSection::powerMode); }, 1},
        {"power-mode editor",
         [&]() -> QScrollArea* {
             auto* page = showPage<PowerModeView>(SidebarSection::powerMode);
             page->editMode(mode->id);
             test::spinUntil([&] { return page->editor() && page->editor()->isActiveWindow(); }, 5s);
             // Made low for the same reason as the main window below: its form should have to
             // scroll.
             page->editor()->resize(page->editor()->width(), 420);
             return page->editor() ? page->editor()->findChild<QScrollArea*>() : nullptr;
         },
         2},
    };
    for (const auto& [name, open, least] : screens) {
        SCOPED_TRACE(name);
        window->activateWindow();
        window->resize(1100, 560);
        QScrollArea* area = open();
        ASSERT_NE(area, nullptr);
        test::spinFor(300ms);
        area->window()->setFocus(); // no picker holds the focus
        // Read once the screen is open and settled, so that whatever opening it writes isn't
        // blamed on the wheel. The date also catches a save that would leave the mode's visible
        // values as they were.
        const QDateTime edited = stored<TranscriptionMode>(mode->id)->updatedAt;
        const QMap<QString, QByteArray> before = settingsFiles();
        EXPECT_GE(wheelOverEveryPicker(area), least);
        EXPECT_EQ(stored<TranscriptionMode>(mode->id)->updatedAt, edited);
        EXPECT_EQ(settingsFiles(), before);
        // The power-mode editor has a window of its own, which would stay in front of the next
        // screen; the main window must stay open for the rest.
        if (area->window() != window)
            area->window()->close();
    }
}

TEST_F(InputHabitsX11Test, EscapeAndControlWCloseTheSettingsWindow)
{
    // The first key closes the window, so each turn opens it again and waits for it to be active
    // before the key is sent.
    for (const char* keys : {"Escape", "ctrl+w"}) {
        SCOPED_TRACE(keys);
        SettingsWindow* settings = openSettingsWindow();
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(test::xdotoolKey(QString::fromLatin1(keys)));
        EXPECT_TRUE(test::spinUntil([&] { return !settings->isVisible(); }, 3s));
    }
}

TEST_F(InputHabitsX11Test, ReturnAndEscapeInAConfirmationLeaveTheDataAlone)
{
    // `open` brings up the question and returns while it is still on screen; `intact` then reads
    // the store to see whether the data it was about has survived.
    struct Case {
        const char* name;
        std::function<QMessageBox*()> open;
        std::function<bool()> intact;
    };
    auto note = insert(std::make_shared<Note>(QStringLiteral("Note"), QStringLiteral("Contenu"), false));
    // The content differs from contentAfterTransform, as it does when the user has gone on writing
    // after the AI. Undoing would lose that retouching, which is what the question is about.
    auto edited =
        std::make_shared<Note>(QStringLiteral("Revue"), QStringLiteral("Texte de l'IA, puis retouché"), false);
    edited->contentBeforeTransform = QStringLiteral("Texte d'avant");
    edited->contentAfterTransform = QStringLiteral("Texte de l'IA");
    insert(edited);
    auto mode = insert(std::make_shared<TranscriptionMode>(QStringLiteral("À garder")));
    auto dictation =
        insert(std::make_shared<Transcription>(QStringLiteral("Dictée gardée"), 3.0, QStringLiteral("Normal"),
                                               QStringLiteral("local"), QStringLiteral("m"), false));
    auto preset = insert(std::make_shared<PromptPreset>(QStringLiteral("Prompt gardé"), QStringLiteral("Corrige."), 9));
    // Counted after the records are in and before any question, so one more deletion marker than
    // this means something was deleted, even if the record itself still seems to be there.
    const int tombstonesBefore = tombstones();

    // The page may still show the note of an earlier case, so the wait is for the editor to hold
    // the wanted id, not just for an editor to exist.
    const auto noteEditor = [&](const QUuid& id) -> NoteEditor* {
        auto* page = showPage<NotesView>(SidebarSection::notes);
        page->select(id);
        test::spinUntil([&] { return page->editor() && page->editor()->note()->id == id; }, 3s);
        return page->editor();
    };
    const std::vector<Case> cases = {
        {"note",
         [&]() -> QMessageBox* {
             NoteEditor* editor = noteEditor(note->id);
             // The delete button is found by its tooltip, so a change to that wording leaves no
             // question open and the case fails on a null box.
             for (auto* button : editor->findChildren<QToolButton*>())
                 if (button->toolTip() == QStringLiteral("Supprimer cette note"))
                     button->click();
             return editor->confirmation();
         },
         [&] { return stored<Note>(note->id) != nullptr; }},
        {"undo of the AI on an edited note",
         [&]() -> QMessageBox* {
             NoteEditor* editor = noteEditor(edited->id);
             // Called directly rather than through a button; what is under test is the question
             // that follows.
             editor->undoTransform();
             return editor->undoConfirmation();
         },
         [&] { return stored<Note>(edited->id)->content == QStringLiteral("Texte de l'IA, puis retouché"); }},
        {"mode",
         [&]() -> QMessageBox* {
             auto* page = showPage<ModesView>(SidebarSection::modes);
             page->select(mode->id);
             page->confirmDelete();
             return page->confirmation();
         },
         [&] { return stored<TranscriptionMode>(mode->id) != nullptr; }},
        {"dictation",
         [&]() -> QMessageBox* {
             auto* page = showPage<HistoryView>(SidebarSection::history);
             page->select(dictation->id);
             page->confirmDelete();
             return page->confirmation();
         },
         [&] { return stored<Transcription>(dictation->id)->text == QStringLiteral("Dictée gardée"); }},
        {"prompt",
         [&]() -> QMessageBox* {
             // The check for a prompt looks at trashedAt and not at mere existence, because a
             // prompt put in the trash would still be found in the store.
             auto* page = showPage<PromptsView>(SidebarSection::prompts);
             page->select(preset->id);
             page->confirmDelete();
             return page->confirmation();
         },
         [&] { return !stored<PromptPreset>(preset->id)->trashedAt.has_value(); }},
    };
    for (const Case& c : cases) {
        // Qt tells the main Return key from the keypad's Enter, so both are pressed. Five
        // questions by three keys make fifteen rounds, each starting from data the earlier rounds
        // must have left whole.
        for (const char* key : {"Return", "Escape", "KP_Enter"}) {
            SCOPED_TRACE(std::string(c.name) + " / " + key);
            window->activateWindow();
            // Closing may destroy the box, so it is held by a QPointer, which turns null then; the
            // waits below accept either a destroyed box or a hidden one.
            QPointer<QMessageBox> box = c.open();
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(test::spinUntil([&] { return box && box->isVisible() && box->isActiveWindow(); }, 3s));
            // Pressed once the question can be read: a key typed ahead of it answers nothing.
            ASSERT_TRUE(test::spinUntil([&] { return box && DestructiveConfirmation::takesKeys(box); }, 3s));
            ASSERT_TRUE(test::xdotoolKey(QString::fromLatin1(key)));
            EXPECT_TRUE(test::spinUntil([&] { return !box || !box->isVisible(); }, 3s));
            // The box going away doesn't end the matter: a deletion wrongly started gets time to
            // reach the store before it is read.
            test::spinFor(100ms);
            EXPECT_TRUE(c.intact());
            EXPECT_EQ(tombstones(), tombstonesBefore);
        }
    }
}

TEST_F(InputHabitsX11Test, TypingRightAfterAPanelOpensLandsInItsInput)
{
    // `open` returns the input without giving it the focus: the panel must have done that by
    // itself. `text` reads the input back, as the line fields and the chat field have different
    // accessors.
    struct Case {
        const char* name;
        std::function<QWidget*()> open; // the input that must take the typing
        std::function<QString(QWidget*)> text;
    };
    const auto lineText = [](QWidget* w) { return static_cast<QLineEdit*>(w)->text(); };
    auto note = insert(std::make_shared<Note>(QStringLiteral("Note"), QStringLiteral("Contenu"), false));
    auto mode = insert(std::make_shared<TranscriptionMode>(QStringLiteral("Courriel")));
    const std::vector<Case> cases = {
        {"note assistant",
         [&]() -> QWidget* {
             auto* page = showPage<NotesView>(SidebarSection::notes);
             page->select(note->id);
             test::spinUntil([&] { return page->editor() != nullptr; }, 3s);
             page->editor()->openAssistant();
             test::spinUntil(
                 [&] { return page->editor()->assistant() && page->editor()->assistant()->isActiveWindow(); }, 3s);
             // Looked up by object name, since the panel may hold other line edits.
             return page->editor()->assistant()->findChild<QLineEdit*>(QStringLiteral("assistantInput"));
         },
         lineText},
        {"prompt assistant",
         [&]() -> QWidget* {
             auto* page = showPage<PromptsView>(SidebarSection::prompts);
             PromptAssistantView* assistant = page->showAssistant();
             test::spinUntil([&] { return assistant && assistant->isActiveWindow(); }, 3s);
             return assistant ? assistant->findChild<ChatInputField*>() : nullptr;
         },
         [](QWidget* w) { return static_cast<ChatInputField*>(w)->toPlainText(); }},
        {"new mode",
         [&]() -> QWidget* {
             auto* page = showPage<ModesView>(SidebarSection::modes);
             page->createMode();
             test::spinUntil([&] { return page->editor() && page->editor()->isVisible(); }, 3s);
             return page->editor()->nameField();
         },
         lineText},
        {"new dictionary entry",
         [&]() -> QWidget* {
             auto* page = showPage<DictionaryView>(SidebarSection::dictionary);
             page->addEntry();
             test::spinUntil([&] { return page->editor() && page->editor()->isVisible(); }, 3s);
             return page->editor()->termField();
         },
         lineText},
        {"power-mode editor",
         [&]() -> QWidget* {
             auto* page = showPage<PowerModeView>(SidebarSection::powerMode);
             page->editMode(mode->id);
             test::spinUntil([&] { return page->editor() && page->editor()->isActiveWindow(); }, 3s);
             // The field opens with the mode's name in it. Left there, the typed words would join
             // "Courriel" and the exact comparison below would fail.
             page->editor()->nameField()->clear();
             return page->editor()->nameField();
         },
         lineText},
        {"key backup",
         [&]() -> QWidget* {
             SettingsWindow* settings = openSettingsWindow();
             KeyBackupSheet* sheet = settings->findChild<KeyBackupSection*>()->openSheet(KeyBackupSheet::Kind::backUp);
             test::spinUntil([&] { return sheet && sheet->isActiveWindow(); }, 3s);
             return sheet ? sheet->findChild<QLineEdit*>() : nullptr;
         },
         lineText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->activateWindow();
        QWidget* input = c.open();
        ASSERT_NE(input, nullptr);
        test::spinFor(150ms);
        // The words hold two spaces on purpose: with the focus on a button, a space would press it
        // and might close the panel. No click comes before the typing, so the keys go wherever the
        // opening left the focus.
        ASSERT_TRUE(test::xdotoolType(QStringLiteral("ton plus court")));
        // The whole text is compared, so a first letter lost while the panel was opening fails as
        // surely as typing that went elsewhere.
        EXPECT_TRUE(test::spinUntil([&] { return c.text(input) == QStringLiteral("ton plus court"); }, 3s))
            << qPrintable(c.text(input));
        EXPECT_TRUE(input->isVisible()) << "the first space closed nothing";
        // The case's name makes the file's, with dashes for spaces: "note assistant" gives
        // typed-note-assistant.png.
        EXPECT_TRUE(
            test::saveWindowPicture(*input->window(),
                                    QStringLiteral("typed-%1.png")
                                        .arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')))));
        // A panel in its own window is closed so that it can't take the next case's keys; an input
        // inside the main window must not close that one.
        if (QWidget* opened = input->window(); opened != window)
            opened->close();
        test::spinFor(100ms);
    }
    // The note's editor was behind the assistant, so this shows that none of the typed words fell
    // through into the note.
    EXPECT_EQ(stored<Note>(note->id)->content, QStringLiteral("Contenu"));
}

TEST_F(InputHabitsX11Test, NamesWithMarkupReadAsTyped)
{
    // Both names hold real tags: read as rich text, the label would drop them and show "formel" in
    // bold or "Ton" in italics instead of what the user typed.
    const QString modeName = QStringLiteral("Courriel <b>formel</b>");
    const QString promptName = QStringLiteral("<i>Ton</i> poli");
    insert(std::make_shared<TranscriptionMode>(modeName));
    insert(std::make_shared<PromptPreset>(promptName, QStringLiteral("Sois poli."), 3));
    // The dictation carries the mode's name, which is how that name comes to the history page.
    auto dictation = insert(std::make_shared<Transcription>(QStringLiteral("Bonjour"), 2.0, modeName,
                                                            QStringLiteral("local"), QStringLiteral("m"), false));
    // An empty function means the page shows the name as it opens; the history needs its dictation
    // selected first.
    const std::vector<std::tuple<SidebarSection, QString, std::function<void(QWidget*)>>> shown = {
        {SidebarSection::modes, modeName, {}},
        {SidebarSection::prompts, promptName, {}},
        {SidebarSection::history, modeName,
         [&](QWidget* page) { static_cast<HistoryView*>(page)->select(dictation->id); }},
    };
    for (const auto& [section, name, prepare] : shown) {
        SCOPED_TRACE(qPrintable(sidebar_section::rawValue(section)));
        QWidget* page = showPage<QWidget>(section);
        ASSERT_NE(page, nullptr);
        if (prepare)
            prepare(page);
        test::spinFor(150ms);
        // Counted so that a page where the name shows in no label fails instead of passing with
        // nothing checked.
        int labels = 0;
        for (QLabel* label : page->findChildren<QLabel*>()) {
            // text() gives back the source with its tags however the label draws it, so the match
            // finds a wrongly drawn label too. The format is what tells them apart: QLabel's
            // default guesses from the text and would take these names for markup.
            if (!label->isVisible() || !label->text().contains(name))
                continue;
            ++labels;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << qPrintable(label->text());
        }
        EXPECT_GE(labels, 1);
    }
}

} // namespace tirn
