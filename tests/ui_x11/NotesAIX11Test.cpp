// The note's share menu and its language-model screens on the session's real X server: the
// clipboard as other programs read it, and pictures of the transform menu and the assistant.
#include "core/SecretsVault.h"
#include "support/TestEnvironment.h"
#include "ui/NotesAIFixture.h"
#include "ui/common/ChatTranscriptView.h"
#include "ui/common/ProposalCard.h"
#include "ui/notes/NoteAssistantPanel.h"
#include "ui/notes/NoteTransformButton.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Two tests share the static helpers below and the page, note and fake-server tools of the
// fixture's base class. The first runs the share menu's copy action and has a separate process
// read the result, so the text must really cross the X server. The second opens the transform
// menu, then the assistant with a prepared answer, and saves a picture of each. Windows appear
// asynchronously, so each step waits for exposure or a condition before the next one relies on it.
class NotesAIX11Test : public test::NotesAIFixture {
protected:
    // Another program reads the clipboard while this one keeps serving it.
    static QString clipboardSeenByXclip()
    {
        QProcess p;
        p.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        // Spinning the event loop matters here: xclip asks the clipboard's owner, this very
        // process, for the text, so a blocking wait would leave the request unanswered. If xclip
        // cannot start, the result is an empty string and the comparison fails.
        test::spinUntil([&] { return p.state() == QProcess::NotRunning; }, 10s);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    static bool shown(QWidget& widget)
    {
        // windowHandle() is null until the native window exists, so it is tested before
        // isExposed().
        return test::spinUntil([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }, 5s);
    }

    // The whole screen, kept under `fileName`; false when the picture is missing.
    static bool keepScreen(QWidget& anyWidget, const QString& fileName)
    {
        test::spinFor(300ms);
        // Window 0 means the whole screen, so a popup menu, which is a window of its own, is in
        // the picture too.
        const QImage shot = anyWidget.screen()->grabWindow(0).toImage();
        if (shot.isNull())
            return false;
        QDir().mkpath(test::TestEnvironment::screenshotDir());
        return shot.save(QDir(test::TestEnvironment::screenshotDir()).filePath(fileName));
    }
};

} // namespace

TEST_F(NotesAIX11Test, CopierPutsTheTitleABlankLineAndTheContentOnTheClipboard)
{
    auto note = addNote(QStringLiteral("Titre"), QStringLiteral("contenu"));
    auto page = makePage();
    page->show();
    ASSERT_TRUE(shown(*page));
    page->select(note->id);
    QAction* copy = nullptr;
    for (QAction* action : page->editor()->shareMenu()->actions())
        if (action->text() == QStringLiteral("Copier"))
            copy = action;
    ASSERT_NE(copy, nullptr);
    copy->trigger();
    test::spinFor(50ms);
    EXPECT_EQ(clipboardSeenByXclip(), QStringLiteral("Titre\n\ncontenu"));
}

TEST_F(NotesAIX11Test, PicturesOfTheTransformMenuAndTheAssistantCard)
{
    controller->vault().reload();
    test::spinUntil([&] { return !controller->vault().savedKeys().isEmpty(); });
    auto note =
        addNote(QStringLiteral("Compte rendu"),
                QStringLiteral(
                    "Réunion du mardi\n\nLe budget est validé pour le trimestre. On relance le fournisseur demain."));
    note->contentBeforeTransform = QStringLiteral("Réunion");
    ASSERT_TRUE(context->save());
    auto page = makePage();
    page->show();
    ASSERT_TRUE(shown(*page));
    page->select(note->id);
    NoteEditor* editor = page->editor();
    // Position 18 is the "L" of "Le budget": the first line has 16 characters and two line breaks
    // follow it.
    selectText(*editor, 18, 58);
    ASSERT_TRUE(editor->transformButton()->isEnabled());
    NoteTransformButton* button = editor->transformButton();
    button->fillMenu();
    // popup() returns at once, where exec() would block until the menu closes and leave no chance
    // to take the picture.
    button->transformMenu()->popup(button->mapToGlobal(QPoint(0, button->height())));
    ASSERT_TRUE(shown(*button->transformMenu()));
    EXPECT_TRUE(keepScreen(*page, QStringLiteral("note-transform-menu.png")));
    // Hidden so that it does not cover the second picture, which also takes in the whole screen.
    button->transformMenu()->hide();

    // The answer is queued before the message is sent. Its text differs from the note's, "jeudi"
    // against "demain" for one, so there is a diff to draw.
    server.reply(anthropicPath, 200,
                 anthropicAnswer(QStringLiteral(
                     "J'ai resserré le texte et ajouté un titre **en gras**.\n<note>\n# Réunion du mardi\n\n"
                     "Le budget du trimestre est validé. On relance le fournisseur jeudi.\n</note>")));
    editor->assistantButton()->click();
    NoteAssistantPanel* panel = editor->assistant();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(shown(*panel));
    panel->inputField()->setText(QStringLiteral("Rends-le plus concis"));
    panel->sendMessage();
    // The order of the tests matters: the size is checked before cards()[1] is read, and the
    // pointer before diff() is called on it.
    ASSERT_TRUE(
        test::spinUntil([&] { return panel->cards().size() == 2 && panel->cards()[1] && panel->cards()[1]->diff(); }));
    EXPECT_TRUE(keepScreen(*panel, QStringLiteral("note-assistant.png")));
}

} // namespace tirn
