// The rewrite of a note selection against a fake language-model server, its undo, the share
// text and the transform menu.
#include "core/SecretsVault.h"
#include "core/SharedDefaults.h"
#include "model/PromptPreset.h"
#include "ui/NotesAIFixture.h"
#include "ui/common/AIModelOverrideMenu.h"
#include "ui/common/FileWindow.h"
#include "ui/notes/NoteTransformButton.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Selects part of a note, asks for a rewrite from the menu or directly from the AI service, and
// checks the request received by a fake server and what became of the note. A run's progress and
// message are kept per note, outside the editor, so a result can arrive after the editor has
// closed. Applying one stores the whole text before and after the change, and undo works from
// these two snapshots. Later tests cover what surrounds this: the share text, saving it to a file,
// the menu's entries and the choice of model.
class NoteTransformTest : public test::NotesAIFixture {
protected:
    // The menu is filled on demand, so it has to be filled before its actions can be looked up. A
    // label that matches nothing triggers nothing, and the caller's next wait then fails.
    static void choose(NoteEditor& editor, const QString& label)
    {
        editor.transformButton()->fillMenu();
        for (QAction* action : editor.transformButton()->transformMenu()->actions())
            if (action->text() == label)
                action->trigger();
    }

    // Also true when no run has started yet, so callers that need one first check that it began or
    // wait for its effect. The 10 s leave room for the replies held back for two.
    bool waitIdle(const QUuid& id) const
    {
        return test::spinUntil([&] { return !runs->state(id).isTransforming; }, 10s);
    }
};

} // namespace

TEST_F(NoteTransformTest, CorrigerRewritesTheWordAndKeepsBothSnapshots)
{
    auto note = addNote(QStringLiteral("Titre"), QStringLiteral("Il dit bonjour à tous"));
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("Bonjour")));
    auto page = makePage();
    page->show();
    page->select(note->id);
    NoteEditor* editor = page->editor();
    ASSERT_NE(editor->transformButton(), nullptr);
    EXPECT_FALSE(editor->transformButton()->isEnabled()) << "a caret alone";
    EXPECT_TRUE(editor->undoButton()->isHidden());
    // Positions count characters and the end is exclusive: "Il dit " takes 0 to 6, so "bonjour" is
    // 7 to 14.
    selectText(*editor, 7, 14);
    ASSERT_TRUE(editor->validSelection());
    EXPECT_TRUE(editor->transformButton()->isEnabled());

    choose(*editor, QStringLiteral("Corriger"));
    ASSERT_TRUE(test::spinUntil([&] { return note->content != QStringLiteral("Il dit bonjour à tous"); }));
    ASSERT_TRUE(waitIdle(note->id));
    const auto requests = requestsTo(anthropicPath);
    ASSERT_EQ(requests.size(), 1u);
    const QJsonObject body = jsonBody(requests[0]);
    // The user's turn holds the instruction and the excerpt only; the whole note goes into the
    // system text as context.
    EXPECT_EQ(firstTurn(requests[0]),
              QStringLiteral("Instruction: Corrige l'orthographe, la grammaire et la ponctuation. Ne change ni "
                             "le sens ni le ton.\n\nText to transform:\nbonjour"));
    EXPECT_EQ(body.value("messages").toArray().size(), 1);
    // Nothing follows the note here because the dictionary is empty; compare the test with an
    // entry in it.
    EXPECT_TRUE(body.value("system").toString().endsWith(QStringLiteral("<note>\nIl dit bonjour à tous\n</note>")));
    EXPECT_EQ(body.value("max_tokens").toInt(), 4096);
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("claude-haiku-4-5"));

    EXPECT_EQ(note->content, QStringLiteral("Il dit Bonjour à tous"));
    // Both snapshots hold the entire note, not just the excerpt, so undo can put the text back
    // without knowing where the change was.
    EXPECT_EQ(note->contentBeforeTransform, QStringLiteral("Il dit bonjour à tous"));
    EXPECT_EQ(note->contentAfterTransform, note->content);
    EXPECT_TRUE(note->contentBeforeTransformDate.has_value());
    EXPECT_EQ(noteRow(note->id, QStringLiteral("content, contentBeforeTransform, contentAfterTransform")),
              QStringLiteral("Il dit Bonjour à tous|Il dit bonjour à tous|Il dit Bonjour à tous"));
    EXPECT_FALSE(editor->undoButton()->isHidden());
    // The selected word has been replaced, so its old positions must no longer count as a
    // selection.
    EXPECT_FALSE(editor->validSelection());
    EXPECT_FALSE(editor->messageLabel()->isVisible());
}

// The rewrite is placed by the positions taken when it was asked for, so it fits only if the
// excerpt still stands there on arrival. The cases edit the note, delete it or close its editor
// during the wait.
TEST_F(NoteTransformTest, AReplyHeldTwoSecondsMeetsTheEditsMadeMeanwhile)
{
    const QString original = QStringLiteral("Il dit bonjour à tous");
    struct Case {
        const char* name;
        int position;     // where the user types; -1 deletes the note, -2 closes its editor
        QString expected; // the note afterwards
        bool refused;
    };
    // The text is 21 characters long and the excerpt spans 7 to 14. Typing at 9 breaks the word
    // and typing at 0 shifts it to 8, so both are refused; typing at 21 leaves positions 7 to 14
    // untouched, and the edit and the rewrite both stay.
    const Case cases[] = {
        {"typing inside the excerpt", 9, QStringLiteral("Il dit boXnjour à tous"), true},
        {"typing at the end", 21, QStringLiteral("Il dit Bonjour à tous!"), false},
        {"typing before the excerpt", 0, QStringLiteral("XIl dit bonjour à tous"), true},
        {"deleting the note", -1, QString(), false},
        {"closing the editor", -2, QStringLiteral("Il dit Bonjour à tous"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        replyLater(QStringLiteral("Bonjour"), 2s);
        auto note = addNote(QStringLiteral("T"), original);
        auto page = makePage();
        page->show();
        page->select(note->id);
        NoteEditor* editor = page->editor();
        selectText(*editor, 7, 14);
        choose(*editor, QStringLiteral("Corriger"));
        // The edit must fall while the request is running; otherwise the case would test an
        // ordinary change made before it.
        ASSERT_TRUE(test::spinUntil([&] { return runs->state(note->id).isTransforming; }));
        EXPECT_FALSE(editor->transformButton()->isEnabled());
        EXPECT_TRUE(editor->formatButton()->isEnabled()) << "formatting stays usable";
        if (c.position == -1) {
            page->deleteNote(note);
        } else if (c.position == -2) {
            page->select(std::nullopt);
        } else {
            typeAt(*editor, c.position, c.position == 21 ? QStringLiteral("!") : QStringLiteral("X"));
        }
        ASSERT_TRUE(waitIdle(note->id));
        test::spinFor(50ms);
        if (c.position == -1) {
            // The late reply must not bring a deleted note back into the store.
            EXPECT_EQ(noteRow(note->id, QStringLiteral("count(*)")), QStringLiteral("0"));
            continue;
        }
        if (c.position == -2) {
            // Closing the editor does not cancel the run: the rewrite and its snapshot still reach
            // the row.
            EXPECT_EQ(noteRow(note->id, QStringLiteral("content, contentBeforeTransform")),
                      QStringLiteral("Il dit Bonjour à tous|Il dit bonjour à tous"));
            continue;
        }
        EXPECT_EQ(note->content, c.expected);
        // Typed text is saved once the typing pauses.
        EXPECT_TRUE(test::spinUntil([&] { return noteRow(note->id, QStringLiteral("content")) == c.expected; }));
        if (c.refused) {
            EXPECT_FALSE(note->contentBeforeTransform);
            EXPECT_EQ(editor->messageLabel()->text(),
                      QStringLiteral("La note a changé pendant la transformation — réessaie."));
            EXPECT_FALSE(editor->messageLabel()->isHidden());
        } else {
            // The snapshot contains the "!" typed during the wait, so it is taken when the reply
            // is applied and not when the request is sent. Undo then keeps what was typed
            // meanwhile.
            EXPECT_EQ(note->contentBeforeTransform, QStringLiteral("Il dit bonjour à tous!"));
        }
    }
}

// A reply of spaces and a server error end the same way: the note untouched, no snapshot, a
// message to show. A blank reply matters most, since applying it would erase the excerpt.
TEST_F(NoteTransformTest, ABlankReplyOrAFailureLeavesTheNoteAndShowsWhy)
{
    auto note = addNote(QStringLiteral("T"), QStringLiteral("un deux"));
    auto page = makePage();
    page->show();
    page->select(note->id);
    NoteEditor* editor = page->editor();
    struct Case {
        int status;
        std::string body;
        bool blank;
    };
    const Case cases[] = {{200, anthropicAnswer(QStringLiteral(" \n ")), true},
                          {500, R"({"error":{"message":"boom"}})", false}};
    for (const auto& c : cases) {
        server.reply(anthropicPath, c.status, c.body);
        selectText(*editor, 0, 2);
        choose(*editor, QStringLiteral("Plus court"));
        // Waits for the message and not for the end of the run, as an idle state is also what
        // precedes the start.
        ASSERT_TRUE(test::spinUntil([&] { return runs->state(note->id).message.has_value(); }));
        EXPECT_EQ(note->content, QStringLiteral("un deux"));
        EXPECT_FALSE(note->contentBeforeTransform);
        if (c.blank) {
            EXPECT_EQ(*runs->state(note->id).message, NoteAIRequests::emptyReplyMessage());
        } else {
            EXPECT_FALSE(runs->state(note->id).message->isEmpty());
        }
        EXPECT_FALSE(runs->state(note->id).isTransforming);
        // The next transform clears the message when it starts.
        server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("un")));
        selectText(*editor, 0, 2);
        choose(*editor, QStringLiteral("Corriger"));
        // Checked without running the event loop, so the old message must be gone as soon as the
        // new transform starts, well before its reply.
        EXPECT_FALSE(runs->state(note->id).message.has_value());
        ASSERT_TRUE(waitIdle(note->id));
        test::spinFor(30ms);
        // That second transform changed the note, so its text and snapshots are put back for the
        // next case.
        note->content = QStringLiteral("un deux");
        note->contentBeforeTransform.reset();
        note->contentAfterTransform.reset();
        ASSERT_TRUE(context->save());
        // Deselecting and selecting again gives an editor that shows the restored text. The
        // pointer has to be read anew, since the old editor does not stay in use.
        page->select(std::nullopt);
        page->select(note->id);
        editor = page->editor();
    }
}

TEST_F(NoteTransformTest, TheDictionaryFollowsTheNoteInTheSystemText)
{
    addEntry();
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("b")));
    auto note = addNote(QStringLiteral("T"), QStringLiteral("abc"));
    // Calls the service without any page; positions 0 to 1 select the "a" of "abc".
    test::await(ai->transformSelection(note->id, 0, 1, QStringLiteral("I")));
    ASSERT_EQ(server.requestCount(), 1u);
    const QString system = jsonBody(server.requests()[0]).value("system").toString();
    EXPECT_TRUE(system.contains(QStringLiteral("<note>\nabc\n</note>\n\n")));
    EXPECT_TRUE(system.contains(QStringLiteral("Murmelbrook")));
    // With an entry present the system text goes on after the note, so the dictionary comes last.
    EXPECT_FALSE(system.endsWith(QStringLiteral("</note>")));
}

// The note still equals the AI text when undo is pressed, so nothing of the user's can be lost and
// no question is asked. The button stays afterwards, and a second press must not overwrite the
// kept AI text with the restored one.
TEST_F(NoteTransformTest, UndoRestoresAndASecondPressKeepsTheAIText)
{
    auto note = addNote(QStringLiteral("T"), QStringLiteral("Il dit bonjour à tous"));
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("Bonjour")));
    auto page = makePage();
    page->show();
    page->select(note->id);
    NoteEditor* editor = page->editor();
    selectText(*editor, 7, 14);
    choose(*editor, QStringLiteral("Corriger"));
    // This snapshot is set when the rewrite is applied, which makes it the sign that there is
    // something to undo.
    ASSERT_TRUE(test::spinUntil([&] { return note->contentAfterTransform.has_value(); }));
    test::spinFor(30ms);

    editor->undoButton()->click();
    EXPECT_EQ(note->content, QStringLiteral("Il dit bonjour à tous"));
    EXPECT_EQ(note->contentAfterTransform, QStringLiteral("Il dit Bonjour à tous"));
    EXPECT_EQ(editor->textView()->text(), note->content);
    EXPECT_FALSE(editor->undoButton()->isHidden());
    editor->undoButton()->click();
    EXPECT_EQ(note->contentAfterTransform, QStringLiteral("Il dit Bonjour à tous")) << "the AI text is still kept";
    // The editor's saves are written off the main thread, a moment later.
    EXPECT_TRUE(test::spinUntil([&] {
        return noteRow(note->id, QStringLiteral("content, contentAfterTransform"))
            == QStringLiteral("Il dit bonjour à tous|Il dit Bonjour à tous");
    }));
    EXPECT_EQ(editor->undoConfirmation(), nullptr);
}

TEST_F(NoteTransformTest, UndoAsksBeforeDroppingEditsMadeAfterTheAIChange)
{
    auto note = addNote(QStringLiteral("T"), QStringLiteral("IA"));
    // The snapshots are set by hand, with no request made: undo relies on the stored fields alone.
    note->contentBeforeTransform = QStringLiteral("avant");
    note->contentAfterTransform = QStringLiteral("IA");
    ASSERT_TRUE(context->save());
    auto page = makePage();
    page->show();
    page->select(note->id);
    NoteEditor* editor = page->editor();
    EXPECT_FALSE(editor->undoButton()->isHidden()) << "a snapshot from another device shows the button";
    // "IA" is two characters long, so position 2 is its end. From here the note differs from the
    // AI text, which is what makes undo ask.
    typeAt(*editor, 2, QStringLiteral(" et moi"));
    ASSERT_EQ(note->content, QStringLiteral("IA et moi"));

    // Cancelling comes first and leaves everything as it was, so the second pass meets the same
    // question and accepts it.
    for (const QString& answer : {QStringLiteral("Annuler"), QStringLiteral("Revenir au texte d'avant")}) {
        editor->undoButton()->click();
        ASSERT_NE(editor->undoConfirmation(), nullptr);
        for (QAbstractButton* b : editor->undoConfirmation()->buttons())
            if (b->text() == answer)
                b->click();
        test::spinFor(30ms);
    }
    EXPECT_EQ(note->content, QStringLiteral("avant"));
    // The text that undo replaces goes into the second snapshot, typed words included, so
    // confirming does not destroy them.
    EXPECT_EQ(note->contentAfterTransform, QStringLiteral("IA et moi"));
}

TEST_F(NoteTransformTest, RequestsStillOnTheirWayWhenTheNotesServicesGoEndQuietly)
{
    // The 800 ms keep both replies pending while the services are destroyed below.
    replyLater(QStringLiteral("Bonjour"), 800ms);
    auto note = addNote(QStringLiteral("T"), QStringLiteral("Il dit bonjour à tous"));
    {
        auto page = makePage();
        page->show();
        page->select(note->id);
        selectText(*page->editor(), 7, 14);
        choose(*page->editor(), QStringLiteral("Corriger"));
        ASSERT_TRUE(ai->sendAssistantMessage(note->id, QStringLiteral("Résume la note.")));
        // Two requests means both kinds are under way, the transform and the assistant's message.
        // The page goes at the end of this block, ahead of the services it uses.
        ASSERT_TRUE(test::spinUntil([&] { return server.requestCount() == 2; }));
    }
    // Taken down in the order the application does, while both replies are on their way and
    // the event loop still runs.
    ai.reset();
    runs.reset();
    controller.reset();
    // Longer than the delay of the replies, so anything still waiting for them would be called
    // during this time. The note must stay as it was.
    test::spinFor(1500ms);
    EXPECT_EQ(note->content, QStringLiteral("Il dit bonjour à tous"));
}

// An empty title brings no blank lines with it, but a title of one space counts as a title and is
// kept. Markdown signs in the content pass through unchanged.
TEST_F(NoteTransformTest, ShareTextJoinsTitleAndContent)
{
    EXPECT_EQ(NoteEditor::shareText(QStringLiteral("Titre"), QStringLiteral("contenu")),
              QStringLiteral("Titre\n\ncontenu"));
    EXPECT_EQ(NoteEditor::shareText(QString(), QStringLiteral("contenu")), QStringLiteral("contenu"));
    EXPECT_EQ(NoteEditor::shareText(QStringLiteral(" "), QStringLiteral("**c**")), QStringLiteral(" \n\n**c**"));
}

TEST_F(NoteTransformTest, SaveAsWritesTheShareTextReadableByTheUserOnly)
{
    auto note = addNote(QStringLiteral("Titre"), QStringLiteral("contenu"));
    auto page = makePage();
    page->select(note->id);
    for (QAction* action : page->editor()->shareMenu()->actions())
        if (action->text() == QStringLiteral("Enregistrer sous…"))
            action->trigger();
    FileWindow* dialog = nullptr;
    // The dialog does not have to exist when the action returns, so the condition looks for it on
    // each turn and keeps the pointer once found.
    ASSERT_TRUE(test::spinUntil([&] { return (dialog = page->window()->findChild<FileWindow*>()) != nullptr; }));
    const QString path = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("partage.txt"));
    // Emitting the signal stands in for the user's choice, so the test need not operate the file
    // dialog.
    Q_EMIT dialog->fileSelected(path);
    QFile file(path);
    // A file that exists may still be empty while it is being written, hence the check on its size
    // before reading.
    ASSERT_TRUE(test::spinUntil([&] { return file.exists() && file.size() > 0; }));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("Titre\n\ncontenu"));
    // The mask keeps the read and write bits of the group and of others; none may be set, as a
    // note can be private. The owner's bits are left out of the comparison.
    EXPECT_EQ(
        file.permissions()
            & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
        QFileDevice::Permissions());
}

TEST_F(NoteTransformTest, MenuOffersQuickActionsPinnedPromptsAndTheModelSubmenu)
{
    // Three prompts separate the two conditions: one pinned, one pinned but in the trash, one not
    // pinned. Only the first may appear in the menu, with its emoji before its name.
    auto pinned = std::make_shared<PromptPreset>(QStringLiteral("Résumé"), QStringLiteral("Résume."), 2);
    pinned->isPinned = true;
    pinned->emoji = QStringLiteral("📝");
    auto trashed = std::make_shared<PromptPreset>(QStringLiteral("Jeté"), QStringLiteral("x"), 1);
    trashed->isPinned = true;
    trashed->isTrashed = true;
    auto loose = std::make_shared<PromptPreset>(QStringLiteral("Libre"), QStringLiteral("y"), 0);
    for (const auto& p : {pinned, trashed, loose})
        context->insert(p);
    ASSERT_TRUE(context->save());
    auto note = addNote(QStringLiteral("T"), QStringLiteral("abc"));
    controller->vault().reload();
    // The saved keys arrive after reload() has returned, and the model submenu depends on them, so
    // the page is built only once they are there.
    ASSERT_TRUE(test::spinUntil([&] { return !controller->vault().savedKeys().isEmpty(); }));
    auto page = makePage();
    page->select(note->id);
    NoteTransformButton* button = page->editor()->transformButton();
    EXPECT_EQ(button->toolTip(), QStringLiteral("Transformer la sélection (la note entière sert de contexte)"));
    button->fillMenu();
    QStringList entries;
    for (QAction* action : button->transformMenu()->actions())
        entries << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(entries,
              (QStringList{"Corriger", "Reformuler", "Plus formel", "Plus court", "—", "📝 Résumé", "—", "Modèle IA"}));
    button->fillMenu();
    const auto submenus = button->transformMenu()->findChildren<AIModelOverrideMenu*>();
    ASSERT_EQ(submenus.size(), 1) << "opening the menu again makes no second submenu";
    AIModelOverrideMenu* submenu = submenus.front();
    EXPECT_TRUE(submenu->menuAction()->isVisible()) << "every key is saved in this fixture";

    // The pinned prompt's own text is the instruction.
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("b")));
    page->show();
    selectText(*page->editor(), 0, 1);
    // The menu is already filled, so the action is triggered directly, and this time by a label
    // made of the emoji and the name.
    for (QAction* action : button->transformMenu()->actions())
        if (action->text() == QStringLiteral("📝 Résumé"))
            action->trigger();
    ASSERT_TRUE(test::spinUntil([&] { return server.requestCount() == 1; }));
    EXPECT_EQ(firstTurn(server.requests()[0]), QStringLiteral("Instruction: Résume.\n\nText to transform:\na"));
}

// An override counts only when it names both a provider and a model. With OpenAI and no model the
// request goes to Anthropic with its own model; with gpt-5.4-mini added it goes to OpenAI.
TEST_F(NoteTransformTest, OverrideSteersTheTransformOnlyWhenComplete)
{
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("b")));
    openAIReply(server, QStringLiteral("b"));
    struct Case {
        QString provider;
        QString model;
        std::string path;
        QString sentModel;
    };
    const Case cases[] = {
        {QStringLiteral("openai"), QString(), anthropicPath, QStringLiteral("claude-haiku-4-5")},
        {QStringLiteral("openai"), QStringLiteral("gpt-5.4-mini"), "/v1/chat/completions",
         QStringLiteral("gpt-5.4-mini")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model.toStdString());
        SharedDefaults::setString(c.provider, SharedDefaultsKey::aiSelectionTransformProviderRaw);
        SharedDefaults::setString(c.model, SharedDefaultsKey::aiSelectionTransformModel);
        server.clear();
        // Every pass gets a fresh note, so the text starts from "abc" again: replacing position 0
        // to 1 by "b" gives "bbc" each time.
        auto note = addNote(QStringLiteral("T"), QStringLiteral("abc"));
        test::await(ai->transformSelection(note->id, 0, 1, QStringLiteral("I")));
        ASSERT_EQ(server.requestCount(), 1u);
        EXPECT_EQ(server.requests()[0].path, c.path);
        EXPECT_EQ(jsonBody(server.requests()[0]).value("model").toString(), c.sentModel);
        EXPECT_EQ(note->content, QStringLiteral("bbc"));
    }
}

} // namespace tirn
