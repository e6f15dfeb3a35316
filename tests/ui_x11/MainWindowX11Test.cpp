// The main window on the session's real X server, driven by real key presses (xdotool).

#include "RunningAppTest.h"
#include "base/DeviceModel.h"
#include "model/Note.h"
#include "model/StoreFixtures.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/Xdotool.h"
#include "sync/SyncFolderDocuments.h"
#include "ui/common/MarkdownTextView.h"
#include "ui/history/HistoryListModel.h"
#include "ui/history/HistoryView.h"
#include "ui/notes/NoteEditor.h"
#include "ui/notes/NotesView.h"
#include "ui/shell/MainNavigation.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/RootView.h"
#include "ui/shell/TirnApp.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tirn;

namespace {

// Drives the running application through its main window and reads the results from the sidebar,
// the shared navigation, the current page and the store. Input and page changes take effect in
// later turns of the event loop, so the tests spin until the expected state appears, or for a
// fixed time where nothing should change. `currentPage()` gives a new page as soon as it is made,
// while `shownSection()` changes only once it is on screen. Notes are checked through separate
// contexts, because the main context alone would not show that a write reached the store.
class MainWindowX11Test : public test::RunningAppTest {
protected:
    QStringList sidebarTitles() const
    {
        QStringList titles;
        for (int i = 0; i < root->sidebar()->count(); ++i)
            titles << root->sidebar()->item(i)->text();
        return titles;
    }
};

} // namespace

TEST_F(MainWindowX11Test, SidebarListsTheSectionsWithTheDictationPageSelected)
{
    EXPECT_EQ(sidebarTitles(),
              (QStringList{"Dictée", "Historique", "Notes", "Modes", "Power Mode", "Tirn Helper", "Dictionnaire",
                           "Prompts", "Apprentissage", "Statistiques", "Modèles", "Réglages"}));
    EXPECT_EQ(root->sidebar()->currentRow(), 0);
    EXPECT_EQ(root->shownSection(), SidebarSection::dictation);
    ASSERT_NE(root->currentPage(), nullptr);
    EXPECT_TRUE(root->currentPage()->isVisible());
}

TEST_F(MainWindowX11Test, ControlDigitsSwitchPages)
{
    // Each press asks for a section other than the one shown, so no wait can succeed on the state
    // left by the press before. The last one returns to a page already visited.
    const std::vector<std::pair<QString, SidebarSection>> presses = {
        {"ctrl+2", SidebarSection::history},   {"ctrl+3", SidebarSection::notes}, {"ctrl+4", SidebarSection::modes},
        {"ctrl+1", SidebarSection::dictation}, {"ctrl+3", SidebarSection::notes},
    };
    for (const auto& [keys, section] : presses) {
        ASSERT_TRUE(test::xdotoolKey(keys));
        ASSERT_TRUE(test::spinUntil([&] { return root->shownSection() == section; }, 5s)) << qPrintable(keys);
        EXPECT_EQ(MainNavigation::shared().selection(), section);
        // The sections' values double as sidebar rows: the order of the enumeration and that of
        // the list must stay the same, with the dictation page at 0.
        EXPECT_EQ(root->sidebar()->currentRow(), int(section));
        EXPECT_EQ(root->currentPage()->objectName(), QStringLiteral("page_") + sidebar_section::rawValue(section));
    }
}

TEST_F(MainWindowX11Test, ClickingTheSelectedRowAgainKeepsThePage)
{
    root->sidebar()->setCurrentRow(1);
    // The page is made at once and comes on screen at the next turn of the event loop.
    ASSERT_TRUE(test::spinUntil([&] { return root->shownSection() == SidebarSection::history; }, 5s));
    QWidget* page = root->currentPage();
    root->sidebar()->setCurrentRow(1);
    // The same section is asked for again by both routes, the sidebar's row and the shared
    // navigation. Neither may replace the page.
    MainNavigation::shared().setSelection(SidebarSection::history);
    // There is no change to wait for, so a fixed time leaves room for a wrongly scheduled
    // replacement to happen before the pointers are compared.
    test::spinFor(50ms);
    EXPECT_EQ(root->currentPage(), page);
}

// A page is made in one turn and comes on screen in the next: what the store hears in between,
// and once it shows, reaches it.
TEST_F(MainWindowX11Test, APageFollowsTheDictationsSavedWhileItComesOnScreenAndAfter)
{
    ModelContext& context = app->mainContext();
    const auto saveDictation = [&](const QString& text) {
        auto dictation = test::dictation(text);
        context.insert(dictation);
        EXPECT_TRUE(context.save().has_value());
        return dictation->id;
    };
    root->sidebar()->setCurrentRow(int(SidebarSection::history));
    // Read without spinning first: the page already exists here, though it is not yet on screen.
    // Waiting before this point would lose the interval the test is about.
    auto* page = qobject_cast<HistoryView*>(root->currentPage());
    ASSERT_NE(page, nullptr);
    const QUuid before = saveDictation(QStringLiteral("Dictée enregistrée avant que la page paraisse"));
    ASSERT_TRUE(test::spinUntil([&] { return root->shownSection() == SidebarSection::history; }, 5s));
    ASSERT_TRUE(test::spinUntil([&] { return page->model()->rowOf(before) >= 0; }, 10s));

    const QUuid after = saveDictation(QStringLiteral("Dictée enregistrée la page ouverte"));
    ASSERT_TRUE(test::spinUntil([&] { return page->model()->rowOf(after) >= 0; }, 10s));
    EXPECT_EQ(page->model()->rowOf(after), 0) << "the newest first";
    EXPECT_EQ(root->currentPage(), page) << "followed in place, not made again";
}

TEST_F(MainWindowX11Test, NewNoteFromAnotherPageIsStampedAndOpened)
{
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("ctrl+2")));
    ASSERT_TRUE(test::spinUntil([&] { return root->shownSection() == SidebarSection::history; }, 5s));

    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("ctrl+n")));
    ASSERT_TRUE(test::spinUntil([&] { return root->shownSection() == SidebarSection::notes; }, 5s));

    auto notes = app->mainContext().fetch<Note>();
    ASSERT_TRUE(notes.has_value());
    ASSERT_EQ(notes->size(), 1u);
    const auto& note = notes->front();
    EXPECT_TRUE(note->title.isEmpty());
    EXPECT_TRUE(note->content.isEmpty());
    EXPECT_FALSE(note->isFavorite);
    EXPECT_EQ(note->lastEditedDeviceID, SyncFolderDocuments::deviceID());
    EXPECT_FALSE(note->lastEditedDeviceID.isEmpty());
    EXPECT_EQ(note->lastEditedDeviceName, DeviceModel::marketingName());

    // Saved, not only pending: a second context over the same files sees it once the journal
    // of the user's writes has reached the store, which it does on a thread of its own.
    auto other = app->modelContainer().makeContext();
    // This first fetch only gives `stored` a starting value and may well find nothing. The loop
    // below replaces it until one note appears, and the check after it reads that last result.
    Expected<std::vector<std::shared_ptr<Note>>, StoreError> stored = other->fetch<Note>();
    ASSERT_TRUE(test::spinUntil(
        [&] {
            stored = other->fetch<Note>();
            return stored.has_value() && stored->size() == 1u;
        },
        5s));
    EXPECT_EQ(stored->front()->id, note->id);

    auto* page = qobject_cast<NotesView*>(root->currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->openedNoteID(), note->id);
    // The request to open the note has been consumed; left in place, it would still name this note
    // after the page opened it.
    EXPECT_FALSE(MainNavigation::shared().pendingNoteID().has_value());
}

TEST_F(MainWindowX11Test, TypedTitleIsSavedAndControlBTogglesBoldAroundTheSelection)
{
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("ctrl+n")));
    ASSERT_TRUE(test::spinUntil([&] { return root->shownSection() == SidebarSection::notes; }, 5s));
    auto* page = qobject_cast<NotesView*>(root->currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return page->editor() != nullptr; }, 5s));
    NoteEditor* editor = page->editor();
    // Each call reads through a new context, so it sees what is stored at that moment. A failed
    // fetch, or any count of notes but one, gives "?", which matches none of the expected texts.
    const auto stored = [&](const QString& column) {
        auto fresh = app->modelContainer().makeContext();
        auto found = fresh->fetch<Note>();
        return found && found->size() == 1
            ? QVariant(column == QStringLiteral("title") ? found->front()->title : found->front()->content).toString()
            : QStringLiteral("?");
    };

    // xdotool types into whatever has the keyboard focus, so the field must take it before the key
    // is sent.
    editor->titleField()->setFocus();
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("T")));
    ASSERT_TRUE(test::spinUntil([&] { return stored(QStringLiteral("title")) == QStringLiteral("T"); }, 5s));

    QPlainTextEdit* text = editor->textView()->textEdit();
    text->setFocus();
    for (const char* key : {"m", "o", "t"})
        ASSERT_TRUE(test::xdotoolKey(QString::fromLatin1(key)));
    ASSERT_TRUE(test::spinUntil([&] { return stored(QStringLiteral("content")) == QStringLiteral("mot"); }, 5s));
    // A caret alone: Control-B does nothing.
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("ctrl+b")));
    // An unchanged text offers nothing to wait for; the pause gives a wrong edit time to reach the
    // store.
    test::spinFor(100ms);
    EXPECT_EQ(stored(QStringLiteral("content")), QStringLiteral("mot"));
    // The second step starts from the first one's result: "mot" becomes "**mot**", then selecting
    // everything again and pressing the same keys takes the asterisks away.
    const std::pair<const char*, const char*> steps[] = {{"ctrl+b", "**mot**"}, {"ctrl+b", "mot"}};
    for (const auto& [keys, expected] : steps) {
        ASSERT_TRUE(test::xdotoolKey(QStringLiteral("ctrl+a")));
        // The selection must have reached the editor before Control-B is sent, since with a bare
        // caret the shortcut does nothing and the wait below would run out.
        ASSERT_TRUE(test::spinUntil([&] { return editor->validSelection().has_value(); }, 5s));
        ASSERT_TRUE(test::xdotoolKey(QString::fromLatin1(keys)));
        EXPECT_TRUE(
            test::spinUntil([&] { return stored(QStringLiteral("content")) == QString::fromLatin1(expected); }, 5s))
            << expected << " / " << qPrintable(stored(QStringLiteral("content")));
    }
}

TEST_F(MainWindowX11Test, WindowNeverGetsSmallerThanItsMinimum)
{
    window->resize(300, 200);
    test::spinFor(200ms);
    EXPECT_GE(root->width(), RootView::minimumContentWidth);
    EXPECT_GE(root->height(), RootView::minimumContentHeight);
    EXPECT_GE(window->minimumSizeHint().width(), RootView::minimumContentWidth);

    auto* splitter = root->findChild<QSplitter*>();
    ASSERT_NE(splitter, nullptr);
    // QSplitter shares out its real width in proportion to these numbers: 50 against 2000 asks for
    // about 2% for the sidebar, 600 against 400 for 60%. The two requests press on its minimum and
    // its maximum width in turn.
    splitter->setSizes({50, 2000});
    test::spinFor(50ms);
    EXPECT_GE(root->sidebar()->width(), RootView::sidebarMinimumWidth);
    splitter->setSizes({600, 400});
    test::spinFor(50ms);
    EXPECT_LE(root->sidebar()->width(), RootView::sidebarMaximumWidth);
}

TEST_F(MainWindowX11Test, ScreenshotOfTheMainWindow)
{
    window->resize(1080, 700);
    // The X server applies a resize asynchronously, so the new width is awaited, and the active
    // state with it, before the picture is taken.
    ASSERT_TRUE(test::spinUntil([&] { return window->isActiveWindow() && window->width() == 1080; }, 5s));
    test::spinFor(300ms);
    // Taken from the screen rather than rendered by the widget, so it shows what was really drawn
    // there. At 1080 pixels wide, the colours compared below lie at x 20 and x 1060.
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    ASSERT_FALSE(shot.isNull());
    const QImage image = shot.toImage();
    // A drawn window, not a blank one: the sidebar and the page differ in colour.
    EXPECT_NE(image.pixelColor(20, image.height() / 2), image.pixelColor(image.width() - 20, image.height() / 2));

    QDir().mkpath(test::TestEnvironment::root());
    const QString saved = test::TestEnvironment::root() + QStringLiteral("/main.png");
    ASSERT_TRUE(shot.save(saved));
    // The variable is optional: when it is set, a second copy goes to that folder, which is
    // created if needed.
    if (const QByteArray dir = qgetenv("TIRN_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        const QString copy = QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("main.png"));
        QFile::remove(copy);
        EXPECT_TRUE(shot.save(copy));
    }
}

TEST_F(MainWindowX11Test, ReopenedWindowRunsItsAppearanceEachTimeButRegistersShortcutsOnce)
{
    // The named shortcuts were given their handlers when the window of SetUp appeared; a
    // second registration would make one press run each handler twice (the shortcut service
    // keeps every handler it is given). The end-to-end press is TransformShortcutX11Test.
    ASSERT_TRUE(app->appearance().namedShortcutsRegistered());
    int registrations = 0;
    // From here on a registration is counted instead of carried out, so the count covers the
    // reopenings alone.
    app->appearance().registerNamedShortcuts = [&] { ++registrations; };
    int appearances = 0;
    // The original handler is copied before being replaced, so the counting one can still run it.
    // Calling the member from inside its own replacement would recurse without end.
    const auto realAppearance = app->appearance().everyAppearance;
    app->appearance().everyAppearance = [&] {
        ++appearances;
        realAppearance();
    };

    for (int i = 0; i < 3; ++i) {
        // A QPointer turns null when its window is destroyed, which the loop waits for, so the
        // next call has to show a new window and not the one just closed.
        QPointer<MainWindow> shown = app->mainWindow();
        ASSERT_TRUE(shown);
        shown->close();
        ASSERT_TRUE(test::spinUntil([&] { return shown.isNull(); }, 5s));
        MainWindow* reopened = app->showMainWindow();
        ASSERT_TRUE(test::spinUntil([&] { return reopened->isVisible(); }, 5s));
    }
    EXPECT_EQ(appearances, 3);
    // One more than the local count: the window opened by SetUp appeared before the counter was
    // put in place, and the three reopenings make 4.
    EXPECT_EQ(app->appearance().appearances(), 4);
    EXPECT_EQ(registrations, 0);
}
