// The open note while a long pass holds the store's saves (an import writing on a worker): what
// a rewrite or a dictation puts in the note shows in the editor at once, and the next key the
// user types, on the session's real X server, goes into that text rather than over it.
#include "core/SharedDefaults.h"
#include "dictation_audio/MicFeeder.h"
#include "model/store/WorkerWrite.h"
#include "support/StoreWriteLock.h"
#include "support/Xdotool.h"
#include "ui/NotesAIFixture.h"
#include "ui/notes/NoteTransformButton.h"

#include <QMenu>
#include <QWindow>

using namespace std::chrono_literals;

namespace tirn {

namespace {

class NotesDuringPassX11Test : public test::NotesAIFixture {
protected:
    void TearDown() override
    {
        endPass();
        feeder.reset();
        NotesAIFixture::TearDown();
    }

    // The store as an import leaves it: another connection holds the files' write lock, and
    // the window's saves are held until it hands them back.
    void beginPass()
    {
        ASSERT_TRUE(WorkerWrite::begin(*context).has_value());
        passing = true;
        ASSERT_TRUE(lock.take());
    }
    void endPass()
    {
        if (!passing)
            return;
        lock.release();
        passing = false;
        WorkerWrite::end(*context, {}, false);
    }

    // The page on screen with the note open and the keyboard in its text, the caret at `caret`.
    std::unique_ptr<NotesView> openOnScreen(const std::shared_ptr<Note>& note, int caret)
    {
        auto page = makePage();
        page->show();
        page->activateWindow();
        EXPECT_TRUE(test::spinUntil([&] { return page->isActiveWindow(); }, 5s));
        page->select(note->id);
        QPlainTextEdit* text = page->editor()->textView()->textEdit();
        text->setFocus();
        QTextCursor cursor = text->textCursor();
        cursor.setPosition(caret);
        text->setTextCursor(cursor);
        EXPECT_TRUE(test::spinUntil([&] { return text->hasFocus(); }, 5s));
        return page;
    }

    test::StoreWriteLock lock{storePath()};
    bool passing = false;
    std::unique_ptr<test::MicFeeder> feeder;
};

} // namespace

TEST_F(NotesDuringPassX11Test, ARewriteThatEndsDuringThePassIsShownAndTypedInto)
{
    auto note = addNote(QStringLiteral("Liste"), QStringLiteral("un deux trois"));
    replyLater(QStringLiteral("UN DEUX TROIS"), 300ms);
    auto page = openOnScreen(note, 0);
    NoteEditor* editor = page->editor();
    selectText(*editor, 0, 13);
    ASSERT_TRUE(editor->validSelection());
    beginPass();

    editor->transformButton()->fillMenu();
    for (QAction* action : editor->transformButton()->transformMenu()->actions())
        if (action->text() == QStringLiteral("Plus formel"))
            action->trigger();
    ASSERT_TRUE(test::spinUntil([&] { return note->content == QStringLiteral("UN DEUX TROIS"); }));
    EXPECT_TRUE(test::spinUntil([&] { return editor->textView()->text() == QStringLiteral("UN DEUX TROIS"); }, 2s))
        << qPrintable(editor->textView()->text());
    QPlainTextEdit* text = editor->textView()->textEdit();
    QTextCursor end = text->textCursor();
    end.movePosition(QTextCursor::End);
    text->setTextCursor(end);
    ASSERT_TRUE(test::xdotoolType(QStringLiteral("Z")));
    ASSERT_TRUE(test::spinUntil([&] { return note->content.endsWith(QLatin1Char('Z')); }, 5s));
    EXPECT_EQ(note->content, QStringLiteral("UN DEUX TROISZ"));

    endPass();
    ASSERT_TRUE(test::spinUntil([&] { return !context->hasChanges(); }, 5s));
    EXPECT_EQ(noteRow(note->id, QStringLiteral("content, contentBeforeTransform")),
              QStringLiteral("UN DEUX TROISZ|un deux trois"));
}

TEST_F(NotesDuringPassX11Test, ADictationThatEndsDuringThePassIsShownAndTypedInto)
{
    SharedDefaults::setBoolean(false, SharedDefaultsKey::autoEnhanceDifficult);
    auto mode = addMode(QStringLiteral("Mémo"));
    controller->selectMode(*mode);
    auto note = addNote(QStringLiteral("Courrier"), QStringLiteral("abc"));
    auto page = openOnScreen(note, 0);
    NoteEditor* editor = page->editor();
    feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::sine(30, 0.3));
    ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("Bonjour le monde.")));

    test::await(runs->toggle(note->id));
    ASSERT_TRUE(runs->state(note->id).isRecording);
    test::spinFor(900ms);
    beginPass();
    test::await(runs->toggle(note->id));
    ASSERT_TRUE(test::spinUntil([&] { return !runs->state(note->id).isTranscribing; }, 15s));
    EXPECT_EQ(note->content, QStringLiteral("abc\nBonjour le monde."));
    EXPECT_TRUE(
        test::spinUntil([&] { return editor->textView()->text() == QStringLiteral("abc\nBonjour le monde."); }, 2s))
        << qPrintable(editor->textView()->text());

    // The caret stayed where the user left it, before the text.
    ASSERT_TRUE(test::xdotoolType(QStringLiteral("Z")));
    ASSERT_TRUE(test::spinUntil([&] { return note->content.startsWith(QLatin1Char('Z')); }, 5s));
    EXPECT_EQ(note->content, QStringLiteral("Zabc\nBonjour le monde."));

    endPass();
    ASSERT_TRUE(test::spinUntil([&] { return !context->hasChanges(); }, 5s));
    EXPECT_EQ(noteRow(note->id, QStringLiteral("content")), QStringLiteral("Zabc\nBonjour le monde."));
    ASSERT_EQ(storedDictations().size(), 1u);
    EXPECT_EQ(storedDictations().front()->text, QStringLiteral("Bonjour le monde."));
}

} // namespace tirn
