// The notes page and its editor over a real store file: search (on a worker), order, creation,
// deletion, the edit stamp and the Markdown format menu.
#include "backup/DataBackup.h"
#include "base/Clock.h"
#include "base/SettingsSuite.h"
#include "base/SqliteDatabase.h"
#include "core/SharedDefaults.h"
#include "dictation/DictationTestFixture.h"
#include "dictation/NoteRuns.h"
#include "model/DeletionTombstone.h"
#include "model/Note.h"
#include "support/StatementTrace.h"
#include "support/TestEnvironment.h"
#include "ui/notes/NoteDictationControls.h"
#include "ui/notes/NoteEditor.h"
#include "ui/notes/NotesView.h"
#include "ui/shell/MainNavigation.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Stored in the settings before each test, and expected letter for letter in lastEditedDeviceID of
// a note that the page has stamped.
constexpr const char* deviceID = "0A0B0C0D-1111-4222-8333-444455556666";

// Compares up to three views of a note: the object in the context, the rows the page lists and the
// row read back by SQL. Typing reaches the store off the main thread, so checks on it poll with
// spinUntil. settle() only runs the event loop for 30 ms, which suits work that stays in the
// window.
class NotesPageTest : public test::DictationTestFixture {
protected:
    void SetUp() override
    {
        DictationTestFixture::SetUp();
        SettingsSuite::standard().setString(QStringLiteral("murmelbrook.sync.deviceID"), QString::fromLatin1(deviceID));
    }

    // The page takes a raw pointer to `runs`, so a test declares its NoteRuns before the page:
    // locals are destroyed in reverse order, and the page then goes first.
    std::unique_ptr<NotesView> makePage(NoteRuns* runs = nullptr)
    {
        auto page = std::make_unique<NotesView>(context.get(), nullptr, runs);
        page->resize(1000, 640);
        return page;
    }

    std::shared_ptr<Note> addNote(const QString& title, const QString& content, bool favorite,
                                  const QDateTime& updatedAt)
    {
        auto note = std::make_shared<Note>(title, content, favorite);
        // Set before the insert and the save, so the stored row carries the test's date; the tests
        // on list order depend on it.
        note->updatedAt = updatedAt;
        context->insert(note);
        EXPECT_TRUE(context->save());
        return note;
    }

    QString sql(const QString& query) const { return storeSql(query); }

    // The store keeps ids as upper-case text without braces, while QUuid prints lower case with
    // braces by default. SQL compares text by case, so an unconverted id would match no row.
    static QString upper(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

    // A search's rows come from a worker: the page once the answer to the last one is in.
    static void search(NotesView& page, const QString& text)
    {
        page.setSearchText(text);
        // Spins the event loop instead of blocking, so that the worker's answer can be delivered
        // to the page. Ten seconds is a ceiling: the wait ends as soon as the page stops
        // searching.
        EXPECT_TRUE(test::spinUntil([&] { return !page.isSearching(); }, std::chrono::seconds(10)));
    }

    static QStringList titles(const NotesView& page)
    {
        QStringList out;
        // displayTitle() and not title: an untitled note is listed under the first line of its
        // text.
        for (const auto& n : page.notes())
            out << n->displayTitle();
        return out;
    }

    static void settle() { test::spinFor(30ms); }

    // What Ctrl+B, Ctrl+I or the menu entry does: nothing while the entry is disabled.
    static void format(NoteEditor& editor, const QString& entry)
    {
        // Entries are matched by their exact visible text. One that doesn't match is passed over,
        // so a renamed entry only shows up in the checks the test makes afterwards.
        for (QAction* action : editor.actions())
            if (action->text() == entry)
                action->trigger();
        settle();
    }
};

} // namespace

TEST_F(NotesPageTest, SearchIgnoresCaseAndAccentsAndLooksIntoTheContent)
{
    const QDateTime now = Clock::now();
    addNote(QStringLiteral("Courses"), QStringLiteral("pain\nun café serré"), false, now.addSecs(-60));
    addNote(QStringLiteral("Réunion"), QStringLiteral("ordre du jour"), false, now.addSecs(-30));
    auto page = makePage();
    EXPECT_EQ(page->notes().size(), 2u);

    struct Case {
        QString search;
        QStringList expected;
    };
    // "CAFE" has to find "café" on the second line of the content, and "  JOUR " has to match
    // without its outer spaces. The blank search lists both notes, Réunion first because it is 30
    // seconds newer. "absent" must stay last: the checks on the empty label below rely on the
    // empty list it leaves.
    const Case cases[] = {
        {QStringLiteral("CAFE"), {QStringLiteral("Courses")}},
        {QStringLiteral("reunion"), {QStringLiteral("Réunion")}},
        {QStringLiteral("   "), {QStringLiteral("Réunion"), QStringLiteral("Courses")}},
        {QStringLiteral("  JOUR "), {QStringLiteral("Réunion")}},
        {QStringLiteral("absent"), {}},
    };
    // Searched on a worker: the window's own connection runs no search.
    test::StatementTrace trace(container->database(container->storeIndex(Note::recordType())).handle());
    for (const auto& c : cases) {
        search(*page, c.search);
        EXPECT_EQ(titles(*page), c.expected) << c.search.toStdString();
    }
    // Stopped before the statements are read, so the list no longer changes. Only the two forms of
    // text search are refused; the connection may still run other statements, such as loading
    // notes.
    trace.stop();
    for (const QString& statement : trace.statements)
        EXPECT_FALSE(statement.contains(QStringLiteral(" MATCH ")) || statement.contains(QStringLiteral("instr(")))
            << statement.toStdString();
    // isHidden() rather than isVisible(), because this page is never shown: a child of an unshown
    // window is not visible, even when nobody has hidden it.
    EXPECT_FALSE(page->emptyLabel()->isHidden() && page->notes().empty());
    EXPECT_EQ(page->emptyLabel()->text(), QStringLiteral("Aucun résultat"));
}

TEST_F(NotesPageTest, EmptyTextFollowsTheSearchAsTyped)
{
    auto page = makePage();
    // The label's isVisible() can only be true once the page itself is shown.
    page->show();
    settle();
    EXPECT_TRUE(page->emptyLabel()->isVisible());
    EXPECT_EQ(page->emptyLabel()->text(), QStringLiteral("Aucune note pour l'instant."));
    // The store holds no notes, so the blank search finds nothing either. The text changes all the
    // same, since it goes by what stands in the field, spaces included.
    search(*page, QStringLiteral("  "));
    EXPECT_EQ(page->emptyLabel()->text(), QStringLiteral("Aucun résultat"));
}

TEST_F(NotesPageTest, FavouritesComeFirstThenTheNewest)
{
    const QDateTime now = Clock::now();
    // At 300 days this favourite is the oldest note, yet it must come before the ordinary note of
    // a minute ago: the star outranks the date. The date only decides within each group, so one
    // day comes before 300 days and one minute before two days.
    addNote(QStringLiteral("vieux favori"), {}, true, now.addDays(-300));
    addNote(QStringLiteral("récente"), {}, false, now.addSecs(-60));
    addNote(QStringLiteral("favori récent"), {}, true, now.addDays(-1));
    addNote(QStringLiteral("ancienne"), {}, false, now.addDays(-2));
    auto page = makePage();
    EXPECT_EQ(titles(*page),
              (QStringList{QStringLiteral("favori récent"), QStringLiteral("vieux favori"), QStringLiteral("récente"),
                           QStringLiteral("ancienne")}));
}

TEST_F(NotesPageTest, TheListGrowsWhenScrolledToItsEnd)
{
    // Five notes more than one page, so the first load leaves some out and the second one brings
    // less than a full page.
    for (int i = 0; i < NotesView::pageSize + 5; ++i)
        context->insert(std::make_shared<Note>(QStringLiteral("n%1").arg(i), QString(), false));
    ASSERT_TRUE(context->save());
    auto page = makePage();
    // The list needs a layout before its scroll bar has a range. On an unshown page the maximum
    // could still be 0, and setting the value to 0 again would signal no scrolling.
    page->show();
    settle();
    EXPECT_EQ(page->notes().size(), size_t(NotesView::pageSize));
    QScrollBar* bar = page->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    EXPECT_EQ(page->notes().size(), size_t(NotesView::pageSize + 5));
}

TEST_F(NotesPageTest, NewNoteIsStampedSavedAndOpenedEvenWhenTheSearchHidesIt)
{
    addNote(QStringLiteral("Courses"), {}, false, Clock::now().addSecs(-60));
    auto page = makePage();
    // Leaves the single row "Courses". The new note is empty and can't match, so the count below
    // stays at 1 while the editor opens on a note that isn't listed.
    search(*page, QStringLiteral("courses"));
    page->findChild<QToolButton*>(QStringLiteral("newNoteButton"))->click();
    settle();
    // ASSERT here and on the next line, because both the optional id and the editor pointer are
    // dereferenced further down.
    ASSERT_TRUE(page->openedNoteID());
    ASSERT_NE(page->editor(), nullptr);
    EXPECT_EQ(page->editor()->note()->id, *page->openedNoteID());
    EXPECT_EQ(page->searchField()->text(), QStringLiteral("courses"));
    EXPECT_EQ(page->notes().size(), 1u);
    // Columns come back joined by "|": an empty title, an empty text, 0 for no star and the device
    // ID give "||0|" followed by the ID.
    EXPECT_EQ(sql(QStringLiteral("SELECT title, content, isFavorite, lastEditedDeviceID FROM Note WHERE id = '%1'")
                      .arg(upper(*page->openedNoteID()))),
              QStringLiteral("||0|") + QString::fromLatin1(deviceID));
}

TEST_F(NotesPageTest, TabAndReturnInTheTitleGoOnToTheText)
{
    auto note = addNote(QStringLiteral("Courses"), QStringLiteral("pain"), false, Clock::now().addSecs(-60));
    auto page = makePage();
    page->show();
    // Qt gives keyboard focus only within the active window; without this the waits on hasFocus()
    // could run out.
    page->activateWindow();
    page->select(note->id);
    settle();
    QLineEdit* title = page->editor()->titleField();
    QPlainTextEdit* text = page->editor()->textView()->textEdit();
    for (const int key : {int(Qt::Key_Tab), int(Qt::Key_Return)}) {
        SCOPED_TRACE(key);
        // Each round starts again from the title, since the key before has moved the focus to the
        // text.
        title->setFocus();
        ASSERT_TRUE(test::spinUntil([&] { return title->hasFocus(); }));
        // sendEvent delivers at once and doesn't take ownership, so the event can live on the
        // stack; postEvent would need one on the heap.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(title, &press);
        EXPECT_TRUE(test::spinUntil([&] { return text->hasFocus(); }));
        EXPECT_EQ(text->toPlainText(), QStringLiteral("pain")) << "the key itself types nothing";
    }
}

TEST_F(NotesPageTest, TypingStampsButOpeningAndComingBackDoesNot)
{
    const QDateTime old = Clock::now().addDays(-3);
    auto first = addNote(QStringLiteral("Première"), QStringLiteral("abc"), false, old);
    // Ten seconds newer than the first note, so it heads the list until typing stamps the other
    // one. The last check of the test rests on that.
    auto second = addNote(QStringLiteral("Seconde"), QStringLiteral("def"), false, old.addSecs(10));
    auto page = makePage();
    page->show();
    settle();
    // Date and device are read as one string, so a change to either makes the comparison fail.
    const QString query =
        QStringLiteral("SELECT updatedAt, lastEditedDeviceID FROM Note WHERE id = '%1'").arg(upper(first->id));
    const QString before = sql(query);
    page->select(first->id);
    settle();
    page->select(second->id);
    settle();
    // The way back matters as much as the first opening: filling the editor again with the note's
    // text must not pass for typing.
    page->select(first->id);
    settle();
    EXPECT_EQ(sql(query), before);

    // A change arriving from elsewhere is shown, not stamped again.
    first->content = QStringLiteral("abc (sync)");
    ASSERT_TRUE(context->save());
    settle();
    EXPECT_EQ(page->editor()->textView()->text(), QStringLiteral("abc (sync)"));
    // Taken after the outside change, so the later comparison shows what the key press alone did
    // to the stamp.
    const QString synced = sql(query);

    page->editor()->titleField()->setFocus();
    // Moves the caret to the end without selecting (false), so that "x" is appended. With the
    // title selected, the key would replace it.
    page->editor()->titleField()->end(false);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(page->editor()->titleField(), &press);
    // Written off the main thread, a moment later.
    EXPECT_TRUE(test::spinUntil([&] {
        return sql(QStringLiteral("SELECT title FROM Note WHERE id = '%1'").arg(upper(first->id)))
            == QStringLiteral("Premièrex");
    }));
    // Read as soon as the new title is in the store, without a further wait: the stamp has to be
    // written together with the text, not in a later save.
    const QString after = sql(query);
    EXPECT_NE(after, synced);
    EXPECT_TRUE(after.endsWith(QString::fromLatin1(deviceID)));
    EXPECT_EQ(page->notes().front()->id, first->id);
}

TEST_F(NotesPageTest, EachKeyIsStampedListedAndSavedAtOnce)
{
    const QDateTime old = Clock::now().addDays(-3);
    addNote(QStringLiteral("Récente"), QStringLiteral("def"), false, old.addSecs(60));
    // A long text: its search copy is brought up to date after the save.
    const QString body = QStringLiteral("\n") + QStringLiteral("du texte ordinaire\n").repeated(1200);
    // The note has no title, so the list shows its first line. `body` begins with a line break,
    // which makes that line exactly "abc", and each key typed at the front changes the listed
    // title. The 1200 lines of 19 characters come to about 22,800.
    auto typedIn = addNote(QString(), QStringLiteral("abc") + body, false, old);
    auto page = makePage();
    page->show();
    page->select(typedIn->id);
    settle();
    // Row 1, because the other note is 60 seconds newer. Only the part of the row's text before
    // its first line break is the title.
    ASSERT_EQ(page->list()->item(1)->text().section(QLatin1Char('\n'), 0, 0), QStringLiteral("abc"));
    // The addresses are kept to show later that the rows are the same objects, moved and not built
    // anew.
    const QListWidgetItem* typedRow = page->list()->item(1);
    const QListWidgetItem* otherRow = page->list()->item(0);
    QPlainTextEdit* edit = page->editor()->textView()->textEdit();
    edit->setFocus();
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(0);
    edit->setTextCursor(cursor);
    QString typed;
    for (const QString& key : {QStringLiteral("w"), QStringLiteral("x"), QStringLiteral("y")}) {
        // The text edit inserts the text the event carries, so the key code plays no part.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key);
        QApplication::sendEvent(edit, &press);
        typed += key;
        // Stamped and listed at once, with its new title and at the top; in the store a moment
        // later, while typing goes on.
        EXPECT_EQ(typedIn->content, typed + QStringLiteral("abc") + body);
        EXPECT_EQ(typedIn->lastEditedDeviceID, QString::fromLatin1(deviceID));
        // Checked with no wait after the key: the note object and the list change in the same
        // call, and only the store may lag behind.
        EXPECT_EQ(page->notes().front()->id, typedIn->id);
        EXPECT_EQ(page->list()->item(0)->text().section(QLatin1Char('\n'), 0, 0), typed + QStringLiteral("abc"));
        const QString start = typed + QStringLiteral("abc");
        // Reads just the start of the long text. substr counts from 1: after "w" and "x" the start
        // is "wxabc", so five characters are compared.
        const QString stored = QStringLiteral("SELECT substr(content, 1, %1) FROM Note WHERE id = '%2'")
                                   .arg(start.size())
                                   .arg(upper(typedIn->id));
        EXPECT_TRUE(test::spinUntil([&] { return sql(stored) == start; }, 5s)) << qPrintable(sql(stored));
    }
    EXPECT_GT(typedIn->updatedAt, old.addSecs(60));
    // The context is only checked once the editor has nothing left to write; before that, a
    // pending save could still change the answer.
    ASSERT_TRUE(test::spinUntil([&] { return !page->editor()->hasUnsavedTyping(); }, 5s));
    EXPECT_FALSE(context->hasChanges()) << "the context takes the written text as saved";
    // The saves list the same notes in the same order: the rows stay the ones under the pointer.
    EXPECT_EQ(page->list()->item(0), typedRow);
    // The typed note's row was at index 1 when its address was taken and is now at 0, so it has
    // moved up past this one.
    EXPECT_EQ(page->list()->item(1), otherRow);
    EXPECT_EQ(page->list()->currentItem(), typedRow);
    // The search finds the typed text.
    search(*page, QStringLiteral("WXYABC"));
    // The search is in capitals and the text in small letters. One hit also means that the search
    // copy has caught up with the last key, as the note held only "abc" when it was added.
    ASSERT_EQ(page->notes().size(), 1u);
    EXPECT_EQ(page->notes().front()->id, typedIn->id);
}

TEST_F(NotesPageTest, TypedTextIsSavedWhileTypingGoesOnAndWhenTheNoteIsLeft)
{
    const QDateTime old = Clock::now().addDays(-3);
    auto first = addNote(QStringLiteral("Première"), QStringLiteral("abc"), false, old);
    auto second = addNote(QStringLiteral("Seconde"), QStringLiteral("def"), false, old.addSecs(10));
    auto page = makePage();
    page->show();
    page->select(first->id);
    settle();
    QPlainTextEdit* edit = page->editor()->textView()->textEdit();
    const QString stored = QStringLiteral("SELECT content FROM Note WHERE id = '%1'").arg(upper(first->id));
    auto type = [&](const QString& key) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key);
        QApplication::sendEvent(edit, &press);
    };
    // Typing that never pauses is saved key after key (at the caret, before the text): the keys
    // typed first are in the store before the last one is typed, and the last one right after.
    for (int k = 1; k <= 10; ++k) {
        type(QStringLiteral("k"));
        // Ten keys 40 ms apart make about 400 ms of typing. A save that waited for a longer pause
        // would be put off by each new key and leave nothing for the next check.
        test::spinFor(40ms);
    }
    // Read without waiting. At least one "k" is asked for and no exact number, as that depends on
    // how far the writing has got.
    EXPECT_GE(sql(stored).count(QLatin1Char('k')), 1);
    EXPECT_TRUE(
        test::spinUntil([&] { return sql(stored) == QStringLiteral("k").repeated(10) + QStringLiteral("abc"); }, 5s))
        << qPrintable(sql(stored));

    // A key typed just before the note is left reaches the store all the same.
    type(QStringLiteral("!"));
    // Follows the key with no event loop run in between, so the key is still unsaved when the note
    // is left. The caret stands behind the ten "k", which is why "!" is expected between them and
    // "abc".
    page->select(second->id);
    EXPECT_TRUE(
        test::spinUntil([&] { return sql(stored) == QStringLiteral("k").repeated(10) + QStringLiteral("!abc"); }, 5s))
        << qPrintable(sql(stored));
}

TEST_F(NotesPageTest, FavouriteStarStampsAndMovesTheNote)
{
    const QDateTime old = Clock::now().addDays(-3);
    auto note = addNote(QStringLiteral("A"), {}, false, old);
    // Newer than A by a minute, so A is second at first and reaches the front only through the
    // click.
    addNote(QStringLiteral("B"), {}, false, old.addSecs(60));
    auto page = makePage();
    page->select(note->id);
    page->editor()->favoriteButton()->click();
    // Star and device are polled as one string: the wait ends only when both are in the row.
    EXPECT_TRUE(test::spinUntil([&] {
        return sql(QStringLiteral("SELECT isFavorite, lastEditedDeviceID FROM Note WHERE id = '%1'")
                       .arg(upper(note->id)))
            == QStringLiteral("1|") + QString::fromLatin1(deviceID);
    }));
    EXPECT_EQ(page->notes().front()->id, note->id);
}

TEST_F(NotesPageTest, DeletingLeavesOneNoteTombstoneAndThePlaceholder)
{
    const QDateTime now = Clock::now();
    auto fresh = addNote(QStringLiteral("A"), {}, false, now);
    auto again = addNote(QStringLiteral("B"), {}, false, now);
    // The second note starts with a tombstone of another kind, dated one second after the epoch.
    // Deleting the note must turn this into a single tombstone of type "note" and not add a second
    // one; the first note covers the plain case with none beforehand.
    DataBackup::recordDeletion(again->id, DataBackup::TombstoneKind::mode,
                               QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC), *context);
    ASSERT_TRUE(context->save());
    auto page = makePage();
    // The shared pointers keep both note objects alive, so their ids can still be read after the
    // rows are deleted.
    for (const auto& note : {fresh, again}) {
        page->select(note->id);
        ASSERT_NE(page->editor(), nullptr);
        page->editor()->findChild<QToolButton*>(QStringLiteral("noteDeleteButton"))->click();
        // The click on the delete button only brings up the confirmation. The note goes once the
        // button labelled "Supprimer" is pressed there.
        ASSERT_NE(page->editor()->confirmation(), nullptr);
        for (QAbstractButton* b : page->editor()->confirmation()->buttons())
            if (b->text() == QStringLiteral("Supprimer"))
                b->click();
        settle();
        EXPECT_EQ(page->editor(), nullptr);
        EXPECT_FALSE(page->openedNoteID());
        // An aggregate gives one row even when nothing matches, so a missing tombstone would read
        // as a count of 0 and a duplicate as 2, and both fail against "1|note".
        EXPECT_EQ(sql(QStringLiteral("SELECT count(*), max(typeRaw) FROM DeletionTombstone WHERE recordID = '%1'")
                          .arg(upper(note->id))),
                  QStringLiteral("1|note"));
    }
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM Note")), QStringLiteral("0"));
}

TEST_F(NotesPageTest, PendingNoteOpensAndIsCleared)
{
    auto note = addNote(QStringLiteral("Demandée"), {}, false, Clock::now());
    // Set before the page exists, so the page has to pick it up while it is being built. The
    // second request comes with the page already there and must be followed at once, as no event
    // loop runs before the checks.
    MainNavigation::shared().setPendingNoteID(note->id);
    auto page = makePage();
    EXPECT_EQ(page->openedNoteID(), note->id);
    EXPECT_FALSE(MainNavigation::shared().pendingNoteID());
    auto other = addNote(QStringLiteral("Autre"), {}, false, Clock::now());
    MainNavigation::shared().setPendingNoteID(other->id);
    EXPECT_EQ(page->openedNoteID(), other->id);
    EXPECT_FALSE(MainNavigation::shared().pendingNoteID());
}

TEST_F(NotesPageTest, MarkersToggleAroundTheSelection)
{
    struct Case {
        const char* selected;
        const char* marker;
        const char* result;
    };
    // A marker found at both ends is taken off, otherwise it is put around the text. "**mot**"
    // with "*" loses one star on each side, while "*mot*" lacks a double star and becomes
    // "***mot***". The two ends may not overlap: "**" holds two single stars and gives an empty
    // text, but is too short for two double ones and grows to six stars. The space in "mot " stays
    // inside the markers.
    const Case cases[] = {
        {"mot", "**", "**mot**"}, {"**mot**", "**", "mot"}, {"**mot**", "*", "*mot*"}, {"*mot*", "**", "***mot***"},
        {"**", "*", ""},          {"**", "**", "******"},   {"~~mot~~", "~~", "mot"},  {"mot ", "**", "**mot **"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoteEditor::toggledMarkers(QString::fromUtf8(c.selected), QString::fromUtf8(c.marker),
                                             QString::fromUtf8(c.marker)),
                  QString::fromUtf8(c.result))
            << c.selected << " " << c.marker;
}

TEST_F(NotesPageTest, FormatEntriesActOnTheSelectionOnlyAndACaretChangesNothing)
{
    const QDateTime old = Clock::now().addDays(-1);
    auto note = addNote({}, QStringLiteral("mot"), false, old);
    auto page = makePage();
    page->show();
    page->select(note->id);
    auto* editor = page->editor();
    QPlainTextEdit* text = editor->textView()->textEdit();
    text->setFocus();
    const QString query = QStringLiteral("SELECT content, updatedAt FROM Note WHERE id = '%1'").arg(upper(note->id));
    // The state the caret-only attempt must leave untouched; the date is part of it, so a stamp
    // without a change of text would show too.
    const QString before = sql(query);
    EXPECT_FALSE(editor->formatButton()->isEnabled());

    // A caret alone: the shortcuts are off and nothing is stamped.
    format(*editor, QStringLiteral("Gras"));
    EXPECT_EQ(sql(query), before);

    text->selectAll();
    // Gives the editor time to take up the selection before it is asked about it.
    settle();
    ASSERT_TRUE(editor->validSelection());
    EXPECT_TRUE(editor->formatButton()->isEnabled());
    format(*editor, QStringLiteral("Gras"));
    EXPECT_EQ(note->content, QStringLiteral("**mot**"));
    // Formatting leaves no selection behind, so the text has to be selected again before the same
    // entry can take the markers off.
    EXPECT_FALSE(editor->validSelection());
    EXPECT_FALSE(editor->formatButton()->isEnabled());
    EXPECT_TRUE(test::spinUntil([&] { return sql(query).startsWith(QStringLiteral("**mot**|")); }));
    EXPECT_NE(sql(query), before);

    text->selectAll();
    settle();
    format(*editor, QStringLiteral("Gras"));
    EXPECT_EQ(note->content, QStringLiteral("mot"));

    // A selection left over from a longer text counts as none.
    editor->textView()->setSelection(TextRange{0, 3});
    // Three characters from 0 fitted "mot", but the text now has one. The check follows directly,
    // so the range must be measured against the note's present text and not against what the
    // widget still shows.
    note->content = QStringLiteral("m");
    EXPECT_FALSE(editor->validSelection());
}

TEST_F(NotesPageTest, ScreenshotOfThePageWithAnOpenNote)
{
    const QDateTime now = Clock::now();
    addNote(QStringLiteral("Idées"), QStringLiteral("- une\n- deux"), true, now.addDays(-5));
    auto note = addNote(QStringLiteral("Compte rendu"),
                        QStringLiteral("# Réunion\n\nLe **budget** est *validé*.\n\n- point un\n- point deux"), false,
                        now.addSecs(-60));
    addNote({}, QStringLiteral("Une note sans titre"), false, now.addDays(-2));
    auto mode = addMode(QStringLiteral("Courriel"));
    mode->emoji = QStringLiteral("✉️");
    ASSERT_TRUE(context->save());
    // Given to the page so that the editor has its dictation controls in the picture as well.
    NoteRuns runs(*controller, *context);
    auto page = makePage(&runs);
    page->show();
    page->select(note->id);
    // Longer than settle(), to leave time for layout and painting before the page is grabbed.
    test::spinFor(150ms);
    const QImage image = page->grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QString dir = test::TestEnvironment::screenshotDir();
    // QImage::save creates no folders. mkpath does, and it also succeeds when the folder is
    // already there.
    QDir().mkpath(dir);
    // The picture is compared with nothing: the test passes when the page can be drawn and the
    // file written, and judging the look is left to a person.
    ASSERT_TRUE(image.save(QDir(dir).filePath(QStringLiteral("notes.png"))));
}

TEST_F(NotesPageTest, TheDictationControlsOfferTheModesAndRememberTheChoice)
{
    // Added first but with sort number 2, so the order of the menu rows can't come from the order
    // of insertion.
    auto second = addMode(QStringLiteral("Courriel"), 2);
    // Has a space in front and a word behind; the menu row below must show the emoji alone before
    // the name.
    second->emoji = QStringLiteral(" ✉️ lettre");
    auto first = addMode(QStringLiteral("Normal"), 1);
    first->icon = QStringLiteral("mic.fill");
    ASSERT_TRUE(context->save());
    // Makes "Normal" the active mode, the one expected as long as the note page has no choice of
    // its own and again once the chosen mode is gone.
    controller->selectMode(*first);
    auto note = addNote(QStringLiteral("Liste"), QString(), false, Clock::now());
    NoteRuns runs(*controller, *context);
    auto page = makePage(&runs);
    page->select(note->id);
    NoteDictationControls* controls = page->editor()->dictationControls();
    ASSERT_NE(controls, nullptr);
    EXPECT_EQ(controls->microphoneButton()->toolTip(), QStringLiteral("Dicter dans la note"));
    EXPECT_EQ(controls->microphoneSymbol(), QStringLiteral("mic.circle.fill"));
    EXPECT_EQ(controls->modeButton()->toolTip(), QStringLiteral("Mode de dictée de cette note"));
    EXPECT_TRUE(controls->modeButton()->isEnabled());
    EXPECT_FALSE(page->editor()->messageLabel()->isVisible());

    // The rows come in sort order; an emoji stands before the name, else the mode's symbol.
    Q_EMIT controls->modeMenu()->aboutToShow();
    // Read after aboutToShow, which is emitted by hand because the menu is never opened here.
    const QList<QAction*> rows = controls->modeMenu()->actions();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->text(), QStringLiteral("Normal"));
    EXPECT_FALSE(rows[0]->icon().isNull());
    EXPECT_EQ(rows[1]->text(), QStringLiteral("✉️ Courriel"));
    EXPECT_EQ(runs.noteDictationMode()->id, first->id) << "without a choice, the active mode";
    // QIcon's cache key changes when the icon is replaced by a newly built one, so equal keys mean
    // that refresh() kept the badge it had.
    const qint64 firstBadge = controls->modeButton()->icon().cacheKey();
    controls->refresh();
    EXPECT_EQ(controls->modeButton()->icon().cacheKey(), firstBadge) << "an unchanged mode is not drawn again";
    rows[1]->trigger();
    EXPECT_NE(controls->modeButton()->icon().cacheKey(), firstBadge) << "the chosen mode's badge shows";
    // The choice is kept in the shared defaults as the id in upper case, the same form as in the
    // store.
    EXPECT_EQ(SharedDefaults::string(SharedDefaultsKey::lastModeNotes), upper(second->id));
    EXPECT_EQ(runs.noteDictationMode()->id, second->id);

    // A chosen mode that is gone falls back to the active one.
    context->remove(second);
    // The test leaves the remembered id as it is, so the lookup has to cope with an id that no
    // longer belongs to a mode.
    ASSERT_TRUE(context->save());
    EXPECT_EQ(runs.noteDictationMode()->id, first->id);
}

} // namespace tirn
