// The notes page and the note assistant on the session's real X server, driven by real clicks
// and keys (xdotool): where the keyboard goes after a deletion or an applied proposal.
#include "support/Xdotool.h"
#include "ui/NotesAIFixture.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/notes/NoteAssistantPanel.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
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
        EXPECT_TRUE(test::spinUntil(
            [&] { return page->windowHandle() && page->windowHandle()->isExposed() && page->isActiveWindow(); }, 5s));
        // The window manager has placed the window: what the test clicks is where it shows.
        test::spinFor(300ms);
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
    QListWidgetItem* doomedRow = nullptr;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toString() == doomed->id.toString(QUuid::WithoutBraces))
            doomedRow = list->item(i);
    ASSERT_NE(doomedRow, nullptr);
    const QRect row = list->visualItemRect(doomedRow);
    ASSERT_TRUE(test::xdotoolClickAt(list->viewport()->mapToGlobal(row.center())));
    ASSERT_TRUE(test::spinUntil([&] { return page->openedNoteID() == doomed->id; }, 5s)) << "the click opened it";
    ASSERT_TRUE(test::spinUntil([&] { return list->hasFocus(); }, 5s)) << "the list has the keyboard";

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

// After "Appliquer la proposition à la note", straight or through its confirmation, the keyboard
// is back in the request field: the next request typed lands there, and a Space closes nothing.
TEST_F(NotesPageX11Test, AfterApplyingAProposalTheKeyboardIsInTheRequestField)
{
    struct Case {
        const char* name;
        bool editedSince; // the note changed after the proposal: the apply asks first
    };
    for (const Case c : {Case{"unchanged note", false}, Case{"note edited since", true}}) {
        SCOPED_TRACE(c.name);
        auto note = addNote(QStringLiteral("Note"), QStringLiteral("Ancien texte"));
        auto page = shownPage();
        page->select(note->id);
        ASSERT_TRUE(test::spinUntil([&] { return page->editor()->assistantButton()->isVisible(); }, 5s));
        test::spinFor(200ms);
        ASSERT_TRUE(test::xdotoolClickAt(middleOf(page->editor()->assistantButton())));
        QPointer<NoteAssistantPanel> panel;
        ASSERT_TRUE(
            test::spinUntil([&] { return (panel = page->editor()->assistant()) && panel->isActiveWindow(); }, 5s));
        server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("Voilà.\n<note>\nNouveau texte\n</note>")));
        ASSERT_TRUE(test::xdotoolType(QStringLiteral("Reformule")));
        ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Return")));
        ASSERT_TRUE(test::spinUntil([&] { return panel->applyButton()->isVisible(); }, 10s));
        if (c.editedSince) {
            note->content = QStringLiteral("Ancien texte modifié");
            ASSERT_TRUE(context->save());
        }

        ASSERT_TRUE(test::xdotoolClickAt(middleOf(panel->applyButton())));
        if (c.editedSince) {
            QMessageBox* box = nullptr;
            ASSERT_TRUE(test::spinUntil([&] { return (box = shownBox()) != nullptr; }, 5s));
            ASSERT_TRUE(test::xdotoolClickAt(middleOf(DestructiveConfirmation::confirmButton(box))));
        }
        ASSERT_TRUE(test::spinUntil([&] { return note->content == QStringLiteral("Nouveau texte"); }, 5s));
        ASSERT_TRUE(test::spinUntil([&] { return panel->isActiveWindow(); }, 5s));
        test::spinFor(200ms);
        ASSERT_TRUE(test::xdotoolType(QStringLiteral("Encore plus court")));
        EXPECT_TRUE(test::spinUntil(
            [&] { return panel && panel->inputField()->text() == QStringLiteral("Encore plus court"); }, 5s))
            << (panel ? qPrintable(panel->inputField()->text()) : "the panel closed");
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->isVisible());
        panel->close();
        test::spinFor(50ms);
    }
}

} // namespace tirn
