// The note assistant against a fake language-model server: its bubbles, cards and stored
// conversation, applying a proposal; and the proposal card and rich text it is built from.
#include "ui/notes/NoteAssistantPanel.h"

#include "core/SharedDefaults.h"
#include "ui/NotesAIFixture.h"
#include "ui/common/ChatBubble.h"
#include "ui/common/ChatTranscriptView.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/common/ProposalCard.h"
#include "ui/common/RichTextBlock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Runs the assistant from the panel through the notes' AI service to a fake HTTP server, and
// checks what comes back in three places: the bubbles and cards, the Note object and its database
// row. A test scripts the server's reply before it sends, because the request leaves at once, then
// spins the event loop until the bubbles or the service's state show the answer. The stored
// conversation outlives the panel, which is why a panel can be closed and reopened, or gone when
// the reply lands. The last tests need no server: they build a proposal card or a bubble on its
// own.
class NoteAssistantPanelTest : public test::NotesAIFixture {
protected:
    // A note without a conversation gives an empty object, not a failure, since an empty text
    // parses to a null document. Lookups in it then yield empty arrays and strings, so the tests
    // compare without checking first.
    static QJsonObject storedRecord(const Note& note)
    {
        return QJsonDocument::fromJson(note.assistantTranscriptJSON.value_or(QString()).toUtf8()).object();
    }

    // A note must be selected beforehand, because the button belongs to the page's editor. After a
    // close, call this again and use the pointer it returns rather than the earlier one.
    NoteAssistantPanel* openPanel(NotesView& page)
    {
        page.editor()->assistantButton()->click();
        return page.editor()->assistant();
    }

    // Goes through the field and the button as a user does. QAbstractButton::click() does nothing
    // on a disabled button, so a text the panel refuses simply stays in the field.
    static void send(NoteAssistantPanel& panel, const QString& text)
    {
        panel.inputField()->setText(text);
        panel.sendButton()->click();
    }
};

// "word:+" or "word:-" for each coloured fragment of a card's text.
QStringList cardMarks(const ProposalCard& card)
{
    QStringList out;
    // Qt splits a block into fragments wherever the character format changes, so each coloured run
    // arrives whole. Strike-out means removed and bold means added; unchanged text has neither and
    // is skipped.
    for (QTextBlock block = card.textBlock()->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.fontStrikeOut())
                out << it.fragment().text() + QStringLiteral(":-");
            else if (format.fontWeight() == QFont::Bold)
                out << it.fragment().text() + QStringLiteral(":+");
        }
    return out;
}

} // namespace

// Follows one proposal from the request to the changed note: the bubble, the card, the stored
// record, a reopened window and the applied text with its undo snapshots.
TEST_F(NoteAssistantPanelTest, AReplyGivesABubbleACardAndTheApplyButtonAndIsKeptOnTheNote)
{
    auto note = addNote(QStringLiteral("T"), QStringLiteral("Ancien"));
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("Voilà.\n<note>\nNouveau\n</note>")));
    auto page = makePage();
    page->show();
    page->select(note->id);
    NoteAssistantPanel* panel = openPanel(*page);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(panel->transcript()->emptyLabel()->isHidden());
    EXPECT_TRUE(panel->applyButton()->isHidden());
    EXPECT_FALSE(panel->sendButton()->isEnabled());

    // The spaces around the text check the trimming: the request below must carry "Résume" alone.
    send(*panel, QStringLiteral("  Résume  "));
    EXPECT_TRUE(panel->inputField()->text().isEmpty());
    EXPECT_TRUE(panel->transcript()->isThinking());
    // Read before the event loop has run again, so the reply cannot be in yet: a request that
    // fails or never ends still leaves the question on the note.
    EXPECT_EQ(storedRecord(*note).value("messages").toArray().size(), 1) << "the user's message is kept first";
    ASSERT_TRUE(test::spinUntil([&] { return panel->transcript()->bubbles().size() == 2; }));
    EXPECT_FALSE(panel->transcript()->isThinking());

    const auto request = requestsTo(anthropicPath).at(0);
    EXPECT_EQ(firstTurn(request), QStringLiteral("Résume"));
    // The note travels in the system text with its content at the time of sending, not in the
    // user's turn.
    EXPECT_TRUE(jsonBody(request).value("system").toString().contains(QStringLiteral("<note>\nAncien\n</note>")));
    EXPECT_EQ(jsonBody(request).value("max_tokens").toInt(), 4096);

    ChatBubble* reply = panel->transcript()->bubbles()[1];
    EXPECT_FALSE(reply->isFromUser());
    // The reply is split in two: what stands outside the <note> tags becomes the bubble, what
    // stands inside becomes the card's proposal, without the line breaks next to the tags.
    EXPECT_EQ(reply->textBlock()->toPlainText(), QStringLiteral("Voilà."));
    ASSERT_NE(panel->cards()[1], nullptr);
    // cards() runs parallel to bubbles(): index 0 is the user's message and has no card, index 1
    // is the reply.
    EXPECT_EQ(panel->cards()[0], nullptr);
    EXPECT_EQ(panel->cards()[1]->proposal(), QStringLiteral("Nouveau"));
    EXPECT_EQ(panel->cards()[1]->titleLabel()->text(), QStringLiteral("Note proposée"));
    EXPECT_FALSE(panel->applyButton()->isHidden());

    const QJsonObject record = storedRecord(*note);
    EXPECT_EQ(record.value("messages").toArray().size(), 2);
    EXPECT_EQ(record.value("latestProposal").toString(), QStringLiteral("Nouveau"));
    EXPECT_EQ(record.value("messages").toArray()[1].toObject().value("proposal").toString(), QStringLiteral("Nouveau"));
    // Reads the row through SQL, which proves the conversation was saved and not only set on the
    // object in memory.
    EXPECT_TRUE(noteRow(note->id, QStringLiteral("assistantTranscriptJSON"))
                    .contains(QStringLiteral("\"latestProposal\":\"Nouveau\"")));

    // Reopened, the window shows the same conversation.
    panel->closeButton()->click();
    test::spinFor(30ms);
    panel = openPanel(*page);
    ASSERT_EQ(panel->transcript()->bubbles().size(), 2);
    EXPECT_TRUE(panel->transcript()->bubbles()[0]->isFromUser());
    EXPECT_FALSE(panel->applyButton()->isHidden());

    // The note did not change since the proposal was written: no confirmation.
    panel->applyButton()->click();
    EXPECT_EQ(panel->confirmation(), nullptr);
    EXPECT_EQ(note->content, QStringLiteral("Nouveau"));
    EXPECT_EQ(note->contentBeforeTransform, QStringLiteral("Ancien"));
    EXPECT_EQ(note->contentAfterTransform, QStringLiteral("Nouveau"));
    const QJsonObject applied = storedRecord(*note);
    // Applying removes everything but the messages from the record, the latest proposal included.
    // That hides the button and keeps the same proposal from being applied twice.
    EXPECT_EQ(applied.keys(), QStringList{QStringLiteral("messages")});
    EXPECT_TRUE(panel->applyButton()->isHidden());
    EXPECT_EQ(noteRow(note->id, QStringLiteral("content, contentBeforeTransform")), QStringLiteral("Nouveau|Ancien"));
    test::spinFor(30ms);
    EXPECT_FALSE(page->editor()->undoButton()->isHidden());
}

// The note is edited after the proposal was made, so applying it would overwrite that edit. The
// confirmation must appear each time, keys must not accept it, and only the explicit button goes
// through.
TEST_F(NoteAssistantPanelTest, ApplyingAfterAnEditAsksAndChecksTheProposalAgain)
{
    auto note = addNote(QStringLiteral("T"), QStringLiteral("Ancien"));
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("<note>Deux</note>")));
    auto page = makePage();
    page->show();
    page->select(note->id);
    NoteAssistantPanel* panel = openPanel(*page);
    send(*panel, QStringLiteral("Refais"));
    ASSERT_TRUE(test::spinUntil([&] { return panel->transcript()->bubbles().size() == 2; }));
    // The proposal was written against "Ancien". Any other content at the time of applying counts
    // as a change and brings up the question.
    note->content = QStringLiteral("Ancien modifié");
    ASSERT_TRUE(context->save());

    // Return and Escape keep the user's changes.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        panel->applyButton()->click();
        ASSERT_NE(panel->confirmation(), nullptr);
        // Pressed once the question can be read: a key typed ahead of it answers nothing.
        ASSERT_TRUE(test::spinUntil([&] { return DestructiveConfirmation::takesKeys(panel->confirmation()); }, 3s));
        // Keys go where the user's would, to the focused button; the box itself is the fallback
        // when nothing in it has the focus.
        QWidget* focused = panel->confirmation()->focusWidget();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(focused ? focused : panel->confirmation(), &press);
        ASSERT_TRUE(test::spinUntil([&] { return panel->confirmation() == nullptr; }, 2s));
        EXPECT_EQ(note->content, QStringLiteral("Ancien modifié")) << key;
    }

    // The order matters: cancelling leaves the proposal in place, so the second pass can ask again
    // and apply it.
    for (const QString& answer : {QStringLiteral("Annuler"), QStringLiteral("Appliquer quand même")}) {
        panel->applyButton()->click();
        ASSERT_NE(panel->confirmation(), nullptr);
        EXPECT_EQ(panel->confirmation()->text(), QStringLiteral("La note a changé depuis cette proposition"));
        for (QAbstractButton* b : panel->confirmation()->buttons())
            if (b->text() == answer)
                b->click();
        test::spinFor(30ms);
        if (answer == QStringLiteral("Annuler")) {
            EXPECT_EQ(note->content, QStringLiteral("Ancien modifié"));
        }
    }
    EXPECT_EQ(note->content, QStringLiteral("Deux"));
    // The snapshot is the text just replaced, with the user's edit in it, and not the older text
    // the proposal started from. Undo therefore brings the edit back.
    EXPECT_EQ(note->contentBeforeTransform, QStringLiteral("Ancien modifié"));

    // A proposal that is no longer the latest one is not applied on a late answer.
    EXPECT_FALSE(ai->applyProposal(note->id, QStringLiteral("Deux")));
}

TEST_F(NoteAssistantPanelTest, AReplyAfterTheWindowClosedJoinsTheConversation)
{
    auto note = addNote(QStringLiteral("T"), QStringLiteral("Texte"));
    // The delay of 500 ms leaves time to close the panel and deselect the note before the answer
    // arrives.
    replyLater(QStringLiteral("Plus tard.\n<note>Texte court</note>"), 500ms);
    auto page = makePage();
    page->show();
    page->select(note->id);
    NoteAssistantPanel* panel = openPanel(*page);
    send(*panel, QStringLiteral("Raccourcis"));
    panel->closeButton()->click();
    page->select(std::nullopt);
    // With no panel left to watch, the service's own state tells when the request has ended.
    ASSERT_TRUE(test::spinUntil([&] { return !ai->assistantState(note->id).isSending; }));
    const auto record = NoteAIRequests::conversation(*note);
    ASSERT_EQ(record.messages.size(), 2);
    EXPECT_EQ(record.messages[1].text, QStringLiteral("Plus tard."));
    EXPECT_EQ(record.latestProposal, QStringLiteral("Texte court"));
    // The baseline keeps the text the proposal was written against; it is what tells an unchanged
    // note from an edited one when the proposal is applied.
    EXPECT_EQ(record.proposalBaseline, QStringLiteral("Texte"));
}

TEST_F(NoteAssistantPanelTest, AFailureShowsItsTextAndTheNextSendCarriesBothMessages)
{
    auto note = addNote(QStringLiteral("T"), QStringLiteral("Texte"));
    server.reply(anthropicPath, 500, R"({"error":{"message":"boom"}})");
    auto page = makePage();
    page->show();
    page->select(note->id);
    NoteAssistantPanel* panel = openPanel(*page);
    send(*panel, QStringLiteral("Un"));
    ASSERT_TRUE(test::spinUntil([&] { return !panel->errorLabel()->isHidden(); }));
    EXPECT_FALSE(panel->errorLabel()->text().isEmpty());
    // Only the user's bubble is there: the failure is shown in its own label and does not become a
    // message of the conversation.
    EXPECT_EQ(panel->transcript()->bubbles().size(), 1);
    send(*panel, QStringLiteral("   "));
    EXPECT_EQ(panel->inputField()->text(), QStringLiteral("   ")) << "blank input is not sent";
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("Ok")));
    send(*panel, QStringLiteral("Deux"));
    EXPECT_TRUE(panel->errorLabel()->isHidden());
    // Three bubbles: "Un", "Deux" and the reply "Ok". The failed attempt left no bubble between
    // the first two.
    ASSERT_TRUE(test::spinUntil([&] { return panel->transcript()->bubbles().size() == 3; }));
    const QJsonArray sent = jsonBody(requestsTo(anthropicPath).back()).value("messages").toArray();
    // The failed question stays in the conversation, so the next request carries two user turns in
    // a row with no answer between them.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].toObject().value("content").toString(), QStringLiteral("Un"));
    EXPECT_EQ(sent[1].toObject().value("role").toString(), QStringLiteral("user"));
    // "Ok" holds no <note> block, so there is nothing to apply.
    EXPECT_TRUE(panel->applyButton()->isHidden());
}

// Both servers' paths are scripted, so a request sent to the wrong provider would succeed; only
// the recorded path tells them apart. An empty notes provider falls back to Anthropic even though
// the transform override names OpenAI.
TEST_F(NoteAssistantPanelTest, TheNotesProviderReachesOpenAIAndTheTransformOverrideDoesNot)
{
    openAIReply(server, QStringLiteral("<note>Via OpenAI</note>"));
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("<note>Via Anthropic</note>")));
    auto note = addNote(QStringLiteral("T"), QStringLiteral("Texte"));
    struct Case {
        QString notesProvider;
        std::string path;
    };
    // A valid selection override steers the transform only, never the assistant.
    SharedDefaults::setString(QStringLiteral("openai"), SharedDefaultsKey::aiSelectionTransformProviderRaw);
    SharedDefaults::setString(QStringLiteral("gpt-5.4-mini"), SharedDefaultsKey::aiSelectionTransformModel);
    const Case cases[] = {{QString(), anthropicPath}, {QStringLiteral("openai"), "/v1/chat/completions"}};
    for (const auto& c : cases) {
        SharedDefaults::setString(c.notesProvider, SharedDefaultsKey::aiNotesProviderRaw);
        // Forgets the requests of the pass before, so that index 0 is this pass's own; the
        // scripted replies stay in force.
        server.clear();
        ASSERT_TRUE(ai->sendAssistantMessage(note->id, QStringLiteral("Va")));
        ASSERT_TRUE(test::spinUntil([&] { return !ai->assistantState(note->id).isSending; }));
        ASSERT_EQ(server.requestCount(), 1u);
        EXPECT_EQ(server.requests()[0].path, c.path);
    }
}

TEST_F(NoteAssistantPanelTest, TheCardMarksChangesAndGivesUpOnLongTexts)
{
    ProposalCard card(QStringLiteral("Note proposée"));
    // The proposed text comes first and the current one second. From "a b c" to "a x c" the card
    // shows "a b x c", with b struck out and x in bold.
    card.setTexts(QStringLiteral("a x c"), QStringLiteral("a b c"));
    // The diff is not ready when setTexts() returns, so its result has to be waited for.
    ASSERT_TRUE(test::spinUntil([&] { return card.diff().has_value(); }));
    EXPECT_EQ(card.textBlock()->toPlainText(), QStringLiteral("a b x c"));
    EXPECT_EQ(cardMarks(card), (QStringList{"b:-", "x:+"}));
    // The button names the view a click leads to, not the one on screen: with the changes shown it
    // offers the final text, and the other way round.
    EXPECT_EQ(card.toggleButton()->text(), QStringLiteral("Texte final"));
    EXPECT_FALSE(card.toggleButton()->isHidden());
    card.toggleButton()->click();
    EXPECT_EQ(card.textBlock()->toPlainText(), QStringLiteral("a x c"));
    EXPECT_EQ(card.toggleButton()->text(), QStringLiteral("Modifications"));
    card.toggleButton()->click();

    // A removed line break is dropped.
    card.setTexts(QStringLiteral("a b"), QStringLiteral("a\nb"));
    ASSERT_TRUE(test::spinUntil([&] { return card.textBlock()->toPlainText() == QStringLiteral("a b"); }));
    EXPECT_TRUE(cardMarks(card).isEmpty());

    // Numbers make every word different: words(3) is "0 1 2". The length is then easy to set on
    // either side of the limit.
    const auto words = [](int count) {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << QString::number(i);
        return out.join(QLatin1Char(' '));
    };
    card.setTexts(words(3000), words(3000) + QStringLiteral(" fin"));
    // Waits for either outcome, so that giving up too early fails at the next line with its
    // message instead of running into the timeout.
    ASSERT_TRUE(test::spinUntil([&] { return card.diff().has_value() || card.diffUnavailable(); }));
    EXPECT_TRUE(card.diff().has_value()) << "3000 + 3000 tokens are diffed";
    card.setTexts(words(3001), words(3000));
    ASSERT_TRUE(test::spinUntil([&] { return card.diffUnavailable(); }));
    EXPECT_FALSE(card.unavailableLabel()->isHidden());
    EXPECT_EQ(card.unavailableLabel()->text(), QStringLiteral("Modifications indisponibles pour un texte aussi long"));
    EXPECT_TRUE(card.toggleButton()->isHidden());
    // Without a diff the card still shows the whole proposed text, plain and uncut.
    EXPECT_EQ(card.textBlock()->toPlainText(), words(3001));

    // Against a blank note every word would be new, so the card shows the proposal alone: no
    // button, no notice, and its spacing kept as written.
    card.setTexts(QStringLiteral("  garde  ça"), QStringLiteral(" \n "));
    EXPECT_TRUE(card.toggleButton()->isHidden());
    EXPECT_TRUE(card.unavailableLabel()->isHidden());
    EXPECT_EQ(card.textBlock()->toPlainText(), QStringLiteral("  garde  ça"));
}

TEST_F(NoteAssistantPanelTest, ACardClosedBeforeItsDiffArrivesIsLeftAlone)
{
    const auto words = [](int count, const QString& stem) {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << stem + QString::number(i);
        return out.join(QLatin1Char(' '));
    };
    for (int i = 0; i < 5; ++i) {
        auto card = std::make_unique<ProposalCard>(QStringLiteral("t"));
        // The two texts share no word, which gives the diff plenty to do, and the card is
        // destroyed right after asking for it.
        card->setTexts(words(2900, "a"), words(2900, "b"));
        card.reset();
    }
    // Gives late results time to be delivered. There is nothing to compare: the test passes if one
    // that arrives for a destroyed card does no harm.
    test::spinFor(300ms);
    SUCCEED();
}

TEST_F(NoteAssistantPanelTest, BubbleTextIsMarkdownWithoutHtmlOrResources)
{
    // One line mixes the four things at stake: Markdown that is rendered, raw HTML that stays
    // visible as text, an image naming a local file, and a web link.
    ChatBubble bubble(false,
                      QStringLiteral("**gras** <b>brut</b> ![i](file:///etc/hostname) [lien](https://exemple.org)"));
    RichTextBlock* block = bubble.textBlock();
    ASSERT_NE(block, nullptr);
    const QString shown = block->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("gras")));
    EXPECT_FALSE(shown.contains(QStringLiteral("**")));
    EXPECT_TRUE(shown.contains(QStringLiteral("<b>brut</b>"))) << "HTML shows as text";
    // The resource is asked for by both routes, from the widget and from its document, since a
    // document can load one without the widget being called directly.
    EXPECT_FALSE(
        block->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/hostname"))).isValid());
    EXPECT_FALSE(block->document()
                     ->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/hostname")))
                     .isValid())
        << "a local file named by the text is never read";
    struct Case {
        const char* url;
        bool opens;
    };
    // Only http and https open, and the scheme is not enough: the last address is https but has no
    // host, so it is refused.
    const Case cases[] = {{"https://exemple.org/a", true}, {"http://exemple.org", true}, {"file:///etc/passwd", false},
                          {"javascript:alert(1)", false},  {"mailto:a@b.c", false},      {"https:///sanshote", false}};
    for (const auto& c : cases)
        EXPECT_EQ(RichTextBlock::isOpenableLink(QUrl(QString::fromUtf8(c.url))), c.opens) << c.url;
    EXPECT_TRUE(ChatBubble(true, QString()).textBlock() == nullptr);
}

} // namespace tirn
