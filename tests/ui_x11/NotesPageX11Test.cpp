// The notes page and the note assistant on the session's real X server, driven by real clicks
// and keys (xdotool): where the keyboard goes after a deletion or an applied proposal.
#include "support/Xdotool.h"
#include "ui/NotesAIFixture.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/notes/NoteAssistantPanel.h"

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QWindow>

using namespace std::chrono_literals;

namespace tirn {

namespace {

QPoint middleOf(const QWidget* w)
{
    return w->mapToGlobal(w->rect().center());
}

class NotesPageX11Test : public test::NotesAIFixture {
protected:
    std::unique_ptr<NotesView> shownPage()
    {
        auto page = makePage();
        page->show();
        page->activateWindow();
        EXPECT_TRUE(test::spinUntil([&] { return page->isActiveWindow(); }, 5s));
        return page;
    }

    static QMessageBox* shownBox()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->isActiveWindow())
                return box;
        return nullptr;
    }
};

} // namespace

// Clicked in the list first, the open note is deleted: the list keeps the keyboard, and the
// placeholder shows rather than the next note.
TEST_F(NotesPageX11Test, DeletingTheOpenNoteShowsThePlaceholder)
{
    addNote(QStringLiteral("Un"), QStringLiteral("texte un"));
    addNote(QStringLiteral("Deux"), QStringLiteral("texte deux"));
    auto doomed = addNote(QStringLiteral("Trois"), QStringLiteral("texte trois"));
    auto page = shownPage();
    QListWidget* list = page->list();
    ASSERT_EQ(list->count(), 3);
    const QRect row = list->visualItemRect(list->item(0));
    ASSERT_TRUE(test::xdotoolClickAt(list->viewport()->mapToGlobal(row.center())));
    ASSERT_TRUE(test::spinUntil([&] { return page->openedNoteID() == doomed->id && list->hasFocus(); }, 5s));

    auto* trash = page->editor()->findChild<QToolButton*>(QStringLiteral("noteDeleteButton"));
    ASSERT_TRUE(test::xdotoolClickAt(middleOf(trash)));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(test::spinUntil([&] { return (box = shownBox()) != nullptr; }, 5s));
    ASSERT_TRUE(test::xdotoolClickAt(middleOf(DestructiveConfirmation::confirmButton(box))));
    ASSERT_TRUE(test::spinUntil([&] { return page->isActiveWindow() && list->count() == 2; }, 5s));
    test::spinFor(300ms);
    EXPECT_FALSE(page->openedNoteID());
    EXPECT_EQ(page->editor(), nullptr);
    EXPECT_EQ(storeSql(QStringLiteral("SELECT count(*) FROM Note")), QStringLiteral("2"));

    // The keyboard still moves in the list: Down opens a note again.
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Down")));
    EXPECT_TRUE(test::spinUntil([&] { return page->openedNoteID().has_value(); }, 5s));
}

} // namespace tirn
