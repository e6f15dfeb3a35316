// The dictionary page over a real store: the search, new entries, the editor's writes (and
// the ones it does not make), and deletion with its tombstone.
#include "HistoryPagesFixture.h"
#include "support/SignalRecorder.h"
#include "ui/history/DictionaryEditor.h"
#include "ui/history/DictionaryView.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace tirn {

namespace {

// The fixture adds three helpers to the page's base: entry() saves a row through `context`, while
// press() and retype() drive a field with key events. The tests then act on the view and read the
// result back with stored<DictionaryEntry>(), so they check what was written and not only what the
// widgets show.
class DictionaryPageTest : public test::HistoryPagesFixture {
protected:
    std::shared_ptr<DictionaryEntry> entry(const QString& term, std::optional<QString> replacement = std::nullopt,
                                           const QStringList& pronunciations = {})
    {
        auto e = std::make_shared<DictionaryEntry>(term, pronunciations, std::move(replacement));
        // A fixed date in the past lets a test tell an untouched row (equal) from one the page has
        // stamped (greater).
        e->updatedAt = QDateTime::fromString(QStringLiteral("2024-01-01T00:00:00Z"), Qt::ISODate);
        context->insert(e);
        // This has to be EXPECT: a fatal ASSERT returns without a value, which does not compile in
        // a function that returns the entry.
        EXPECT_TRUE(context->save());
        return e;
    }

    // A key pressed in a field, as the user presses it.
    static void press(QWidget* field, int key, const QString& text = {})
    {
        // The events can live on the stack because sendEvent() delivers before it returns and does
        // not take ownership.
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(field, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(field, &up);
    }

    // Types into a field as the user does, replacing what it holds.
    static void retype(QLineEdit* field, const QString& text)
    {
        // With everything selected, a single Delete empties the field. The characters then arrive
        // one by one, so the page also sees each state in between, starting with the empty one.
        field->selectAll();
        press(field, Qt::Key_Delete);
        // The line edit inserts the text an event carries, so letters need no key code of their
        // own.
        for (const QChar c : text)
            press(field, c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_unknown, QString(c));
    }
};

} // namespace

TEST_F(DictionaryPageTest, TheSearchLooksAtTermAndReplacementIgnoringCaseAndAccents)
{
    DictionaryView empty(environment);
    EXPECT_EQ(empty.emptyStateText(), QStringLiteral("Aucune entrée pour l'instant."));
    // Two blanks are enough to change the message, although the blank case in the table below
    // filters nothing out.
    empty.setSearchText(QStringLiteral("  "));
    EXPECT_EQ(empty.emptyStateText(), QStringLiteral("Aucun résultat"));

    // The insertion order Zoé, Amélie, Tirn differs from the expected alphabetical one, so the
    // list has to sort.
    entry(QStringLiteral("Zoé"));
    entry(QStringLiteral("Amélie"), QStringLiteral("AMÉLIE"), {QStringLiteral("emily")});
    entry(QStringLiteral("Tirn"), QStringLiteral("Café Tirn"));
    DictionaryView view(environment);
    EXPECT_EQ(view.listedTerms(), (QStringList{"Amélie", "Tirn", "Zoé"}));
    struct Case {
        const char* typed;
        QStringList listed;
    };
    // "cafe" finds Tirn through its replacement "Café Tirn". "emily" is only a pronunciation of
    // Amélie, and pronunciations are not searched, so it lists nothing.
    const Case cases[] = {
        {"zoe", {"Zoé"}}, {"AMELIE", {"Amélie"}}, {"cafe", {"Tirn"}}, {"emily", {}}, {"   ", {"Amélie", "Tirn", "Zoé"}},
    };
    for (const Case& c : cases) {
        view.searchField()->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(view.listedTerms(), c.listed) << c.typed;
    }
}

TEST_F(DictionaryPageTest, ANewEntryOpensEvenWhenTheSearchHidesIt)
{
    DictionaryView view(environment);
    // "xyz" does not occur in the new entry's term "Nouveau terme", so the row stays out of the
    // list while its editor is open.
    view.setSearchText(QStringLiteral("xyz"));
    view.addButton()->click();
    ASSERT_NE(view.editor(), nullptr);
    const auto made = stored<DictionaryEntry>(view.editor()->entry()->id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->term, QStringLiteral("Nouveau terme"));
    // 5 is 1 | 4: a new entry starts with scopes 1 and 4 on and scope 2 off.
    EXPECT_EQ(made->scopesRaw, 5);
    EXPECT_EQ(made->origin, QStringLiteral("user"));
    EXPECT_FALSE(made->lastEditedDeviceID.isEmpty());
    EXPECT_TRUE(view.listedTerms().isEmpty());
    view.addButton()->click();
    // A new context on the same container counts the rows that were really saved, apart from any
    // objects the view holds.
    fresh = std::make_unique<ModelContext>(*container);
    EXPECT_EQ(fresh->fetchCount<DictionaryEntry>().value(), 2) << "each press makes another entry";
}

TEST_F(DictionaryPageTest, OpeningAnEntryWritesNothingAndOnlyRealChangesAreStamped)
{
    // The blanks around "tirne" are deliberate: the field shows the tidied "tirne, teer" while the
    // stored text must stay " tirne ,teer" until the user edits.
    auto e =
        entry(QStringLiteral("Tirn"), QStringLiteral("Tirn!"), {QStringLiteral(" tirne "), QStringLiteral("teer")});
    const QDateTime before = e->updatedAt;
    // The recorder is attached after entry() has saved, so the count starts at zero and holds only
    // saves made from here on.
    test::SignalRecorder saves(container.get(), &ModelContainer::didSave);
    DictionaryView view(environment);
    view.show();
    view.select(e->id);
    ASSERT_NE(view.editor(), nullptr);
    EXPECT_EQ(view.editor()->pronunciationsField()->text(), QStringLiteral("tirne, teer"));
    EXPECT_EQ(saves.count(), 0);
    EXPECT_EQ(stored<DictionaryEntry>(e->id)->updatedAt, before);
    EXPECT_EQ(stored<DictionaryEntry>(e->id)->pronunciationsRaw, QStringLiteral(" tirne ,teer"))
        << "not tidied by opening";

    // A trailing space the tidying removes again is no change.
    press(view.editor()->replacementField(), Qt::Key_End);
    // The field now holds "Tirn! ", which trims to the stored "Tirn!", so nothing is saved.
    press(view.editor()->replacementField(), Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(saves.count(), 0);
    // The first Backspace removes the blank and gives "Tirn!" again, still no change. The second
    // removes the "!", and "Tirn" is the one real change, hence exactly one save.
    press(view.editor()->replacementField(), Qt::Key_Backspace);
    press(view.editor()->replacementField(), Qt::Key_Backspace);
    EXPECT_EQ(saves.count(), 1);
    const auto s = stored<DictionaryEntry>(e->id);
    EXPECT_EQ(s->replacement, QStringLiteral("Tirn"));
    EXPECT_GT(s->updatedAt, before);
}

TEST_F(DictionaryPageTest, TheEditorStoresTidyValues)
{
    auto e = entry(QStringLiteral("Tirn"), QStringLiteral("Tirn"));
    DictionaryView view(environment);
    view.show();
    view.select(e->id);
    DictionaryEditor* editor = view.editor();
    ASSERT_NE(editor, nullptr);

    // Split at the commas this gives " a ", " " and "b "; each part is trimmed and the empty one
    // dropped, which leaves "a,b".
    retype(editor->pronunciationsField(), QStringLiteral(" a , ,b "));
    EXPECT_EQ(stored<DictionaryEntry>(e->id)->pronunciationsRaw, QStringLiteral("a,b"));
    // A replacement of blanks is stored as no value at all, not as an empty string; reopened
    // below, it shows as an empty field.
    retype(editor->replacementField(), QStringLiteral("   "));
    EXPECT_FALSE(stored<DictionaryEntry>(e->id)->replacement.has_value());
    // No key events are needed here, since a plain text edit signals a change for text set by code
    // as well.
    editor->noteField()->setPlainText(QStringLiteral("  une note\t"));
    EXPECT_EQ(stored<DictionaryEntry>(e->id)->note, QStringLiteral("une note"));
    retype(editor->termField(), QStringLiteral("Tirn "));
    EXPECT_EQ(stored<DictionaryEntry>(e->id)->term, QStringLiteral("Tirn ")) << "the term is stored as typed";

    // Reopened, the pronunciations read with a space after each comma.
    view.select(std::nullopt);
    view.select(e->id);
    EXPECT_EQ(view.editor()->pronunciationsField()->text(), QStringLiteral("a, b"));
    EXPECT_EQ(view.editor()->replacementField()->text(), QString());
}

TEST_F(DictionaryPageTest, ScopeSwitchesChangeOnlyTheirBit)
{
    auto e = entry(QStringLiteral("Tirn"));
    DictionaryView view(environment);
    view.show();
    view.select(e->id);
    DictionaryEditor* editor = view.editor();
    ASSERT_NE(editor, nullptr);
    // The entry was made with the default scopes, 5, so switches 1 and 4 start on. Clicking both
    // off goes 5, 4, 0; switch 2 then gives 2.
    EXPECT_TRUE(editor->scopeSwitch(1)->isChecked());
    EXPECT_FALSE(editor->scopeSwitch(2)->isChecked());
    EXPECT_TRUE(editor->scopeSwitch(4)->isChecked());
    editor->scopeSwitch(1)->click();
    editor->scopeSwitch(4)->click();
    EXPECT_EQ(stored<DictionaryEntry>(e->id)->scopesRaw, 0);
    editor->scopeSwitch(2)->click();
    EXPECT_EQ(stored<DictionaryEntry>(e->id)->scopesRaw, 2);
    editor->pinSwitch()->click();
    EXPECT_TRUE(stored<DictionaryEntry>(e->id)->isPinned);

    // A bit this page does not know survives every switch.
    EXPECT_EQ(DictionaryEditor::withScope(8 | 5, 1, false), 8 | 4);
    EXPECT_EQ(DictionaryEditor::withScope(8 | 4, 2, true), 8 | 4 | 2);
    // The row is changed through the fixture's context, then selected afresh before the switches
    // are used. From 21 (16 | 4 | 1), switch 4 off gives 17 and switch 2 on gives 19.
    e->scopesRaw = 16 | 5;
    ASSERT_TRUE(context->save());
    view.select(std::nullopt);
    view.select(e->id);
    view.editor()->scopeSwitch(4)->click();
    view.editor()->scopeSwitch(2)->click();
    EXPECT_EQ(stored<DictionaryEntry>(e->id)->scopesRaw, 16 | 1 | 2);
}

TEST_F(DictionaryPageTest, DeletingLeavesOneDictionaryTombstone)
{
    auto e = entry(QStringLiteral("Tirn"));
    DictionaryView view(environment);
    view.show();
    view.select(e->id);
    ASSERT_NE(view.editor(), nullptr);
    // The one click removes the row, closes the editor and clears the selection. `e` is a shared
    // pointer held by the test, so its id can still be read afterwards.
    view.editor()->deleteButton()->click();
    EXPECT_EQ(view.editor(), nullptr);
    EXPECT_FALSE(view.selectedID().has_value());
    EXPECT_EQ(stored<DictionaryEntry>(e->id), nullptr);
    const auto tombstones = fresh->fetch<DeletionTombstone>().value();
    // The size is a fatal check because the lines below index the first element.
    ASSERT_EQ(tombstones.size(), 1u);
    EXPECT_EQ(tombstones[0]->recordID, e->id);
    EXPECT_EQ(tombstones[0]->typeRaw, QStringLiteral("dictionary"));
    EXPECT_TRUE(view.listedTerms().isEmpty());
}

} // namespace tirn
