// The prompt assistant against a fake language-model server, opened where the user opens it:
// drafting a new preset from the prompts page, improving the text of the preset being edited,
// failures, a reply after the window closed, and a screenshot with a proposal.
#include "ai/AIModelResolver.h"
#include "ai/PromptAssistantChat.h"
#include "base/PrefersFrench.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "dictation/DictationTestFixture.h"
#include "model/PromptPreset.h"
#include "support/TestEnvironment.h"
#include "ui/common/ChatBubble.h"
#include "ui/common/ChatInputField.h"
#include "ui/common/ChatTranscriptView.h"
#include "ui/common/ProposalCard.h"
#include "ui/common/RichTextBlock.h"
#include "ui/prompts/CurrentPromptBlock.h"
#include "ui/prompts/PromptAssistantView.h"
#include "ui/prompts/PromptEditor.h"
#include "ui/prompts/PromptsView.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <httplib.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Drives the assistant window through its widgets and checks the chat shown, the requests the fake
// server received and the rows left in the store. A test queues the server's reply, opens the
// window from the page or from a preset's editor, sends a text and spins the event loop until the
// expected number of bubbles is there. Cards share their index with bubbles, so cards()[i] is null
// when bubble i has no proposal. The create variant starts with a greeting, which puts the first
// reply at index 2; the improve variant starts empty, which puts it at index 1. One test drives
// the input field alone.
constexpr const char* openAIChatPath = "/v1/chat/completions";

class PromptAssistantTest : public test::DictationTestFixture {
protected:
    // Saves that touched a preset since set-up. Saves made by addPreset count too, so a test
    // compares with a value it noted beforehand.
    int presetSaves = 0;

    void SetUp() override
    {
        // The base set-up comes first because the container is dereferenced just below.
        DictationTestFixture::SetUp();
        SettingsSuite::standard().setString(QStringLiteral("murmelbrook.sync.deviceID"),
                                            QStringLiteral("0A0B0C0D-1111-4222-8333-444455556666"));
        // The signal carries the names of the saved types, so one save counts once however many
        // presets it held.
        QObject::connect(container.get(), &ModelContainer::didSave, [this](const QStringList& types) {
            if (types.contains(PromptPreset::recordType().name()))
                ++presetSaves;
        });
    }

    // The page is shown here because a child widget reports isVisible() only while its ancestors
    // are shown.
    std::unique_ptr<PromptsView> makePage()
    {
        auto page = std::make_unique<PromptsView>(context.get(), controller.get());
        page->resize(980, 640);
        page->show();
        return page;
    }

    // Saves straight away, so the row can be read with SQL. The order is stored as given: a preset
    // added with 4 makes the next one on the page 5.
    std::shared_ptr<PromptPreset> addPreset(const QString& name, const QString& prompt, qint64 order)
    {
        auto preset = std::make_shared<PromptPreset>(name, prompt, order);
        context->insert(preset);
        EXPECT_TRUE(context->save());
        return preset;
    }

    // Replaces whatever the field held and clicks. A disabled button ignores click(), so text that
    // leaves it disabled sends nothing and reports nothing here.
    static void send(PromptAssistantView& view, const QString& text)
    {
        view.inputField()->setPlainText(text);
        view.sendButton()->click();
    }

    // The count is the whole transcript, greeting and user bubbles included. With a greeting,
    // successive exchanges give 3, 5 and 7 bubbles. The comparison is exact, so one bubble too
    // many also ends in false.
    static bool waitForBubbles(PromptAssistantView& view, qsizetype count)
    {
        return test::spinUntil([&] { return view.transcript()->bubbles().size() == count; });
    }

    // Puts the text where a chat completion carries it, in choices[0].message.content. The token
    // counts are fillers that no test here reads.
    static void openAIReply(test::FakeHttpServer& server, const QString& text)
    {
        const QJsonObject body{{"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", text}}}}}},
                               {"usage", QJsonObject{{"prompt_tokens", 1}, {"completion_tokens", 1}}}};
        server.reply(openAIChatPath, 200, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString());
    }
};

} // namespace

TEST_F(PromptAssistantTest, CreatingFromThePageAsksTheBuilderProviderAndMakesAPromptIA)
{
    // The builder's provider is read from this setting. The tests that leave it unset get their
    // replies on anthropicPath instead.
    SharedDefaults::setString(QStringLiteral("openai"), SharedDefaultsKey::aiPromptBuilderProviderRaw);
    openAIReply(server, QStringLiteral("Ok\n<prompt>\nFais X\n</prompt>"));
    auto page = makePage();
    addPreset(QStringLiteral("Existant"), QStringLiteral("a"), 4);
    // The page existed before the preset was added and nothing is selected, so the placeholder
    // with its create button is still showing.
    ASSERT_TRUE(page->placeholderCreateButton()->isVisible());
    ASSERT_TRUE(page->createWithAIButton()->isEnabled());

    page->createWithAIButton()->click();
    PromptAssistantView* view = page->assistant();
    ASSERT_NE(view, nullptr);
    test::spinFor(30ms);
    EXPECT_EQ(view->windowModality(), Qt::WindowModal);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Créer un prompt avec l'IA"));
    EXPECT_EQ(view->currentPromptBlock(), nullptr);
    ASSERT_EQ(view->transcript()->bubbles().size(), 1);
    // Built with the same language check as the assistant's own text, so the comparison holds in
    // French and in English.
    const QString greeting = PromptAssistantChat::greetingText(prefersFrench());
    EXPECT_FALSE(view->transcript()->bubbles()[0]->isFromUser());
    EXPECT_EQ(view->transcript()->bubbles()[0]->text(), greeting);
    EXPECT_FALSE(view->applyBar()->isVisible());
    EXPECT_FALSE(view->sendButton()->isEnabled());

    // The spaces and the line break around the text must be gone from the request, where the last
    // message is compared with the bare words.
    send(*view, QStringLiteral("  Plus formel\n"));
    // These checks run before the event loop turns again, so they describe what the click itself
    // did: the field is emptied and the wait is shown before a reply can be handled.
    EXPECT_TRUE(view->inputField()->text().isEmpty());
    EXPECT_TRUE(view->transcript()->isThinking());
    EXPECT_FALSE(view->sendButton()->isEnabled());
    // Greeting, the user's text and the reply make three.
    ASSERT_TRUE(waitForBubbles(*view, 3));
    EXPECT_FALSE(view->transcript()->isThinking());

    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.path, openAIChatPath);
    const QJsonObject body = jsonBody(request);
    // The same limit of 2048 travels as max_completion_tokens here and as max_tokens in the
    // Anthropic request of the improving test.
    EXPECT_EQ(body.value("max_completion_tokens").toInt(), 2048);
    EXPECT_EQ(body.value("model").toString(), AIModelResolver::model(AIFeature::promptBuilder));
    // This provider gets the system prompt as the first message. The Anthropic body has a separate
    // system field, so its messages array is one shorter for the same chat.
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 3) << "system, greeting, the user's text";
    // Creating from the page passes the default name and an empty current text to the system
    // prompt.
    EXPECT_EQ(messages[0].toObject().value("content").toString(),
              PromptAssistantChat::systemPrompt(QStringLiteral("Nouveau prompt"), QString(), prefersFrench()));
    EXPECT_EQ(messages[1].toObject().value("role").toString(), QStringLiteral("assistant"));
    EXPECT_EQ(messages[1].toObject().value("content").toString(), greeting);
    EXPECT_EQ(messages[2].toObject().value("role").toString(), QStringLiteral("user"));
    EXPECT_EQ(messages[2].toObject().value("content").toString(), QStringLiteral("Plus formel"));

    ChatBubble* reply = view->transcript()->bubbles()[2];
    // The reply is split in two: "Ok" stays in the bubble, while the tagged block leaves it and
    // becomes the card's proposal, "Fais X", without the line breaks next to the tags.
    EXPECT_EQ(reply->textBlock()->toPlainText(), QStringLiteral("Ok"));
    ASSERT_NE(view->cards()[2], nullptr);
    EXPECT_EQ(view->cards()[2]->titleLabel()->text(), QStringLiteral("Prompt proposé"));
    EXPECT_EQ(view->cards()[2]->proposal(), QStringLiteral("Fais X"));
    // There is no earlier text to compare with when a prompt is created.
    EXPECT_TRUE(view->cards()[2]->baselineIsBlank());
    EXPECT_TRUE(view->applyBar()->isVisible());

    // Applying closes the window, so view is not used past this point.
    view->applyButton()->click();
    test::spinFor(30ms);
    EXPECT_EQ(page->assistant(), nullptr) << "the window closed";
    // The existing preset has order 4, so the new one is placed after it at 5.
    EXPECT_EQ(storeSql(QStringLiteral("SELECT name, prompt, sortOrder FROM PromptPreset WHERE name = 'Prompt IA'")),
              QStringLiteral("Prompt IA|Fais X|5"));
    ASSERT_NE(page->selectedPreset(), nullptr);
    EXPECT_EQ(page->selectedPreset()->name, QStringLiteral("Prompt IA"));
    EXPECT_EQ(page->editor()->promptField()->toPlainText(), QStringLiteral("Fais X"));
}

TEST_F(PromptAssistantTest, RepliesWithoutABlockAddNoProposalAndTheEarlierOneStaysOnOffer)
{
    auto page = makePage();
    PromptAssistantView* view = page->showAssistant();
    ASSERT_NE(view, nullptr);
    test::spinFor(30ms);

    // An opening tag without its closing tag is no block: the reply is shown whole, tag included,
    // and offers nothing to apply.
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("Début <prompt> sans fin")));
    send(*view, QStringLiteral("Un"));
    ASSERT_TRUE(waitForBubbles(*view, 3));
    EXPECT_EQ(view->transcript()->bubbles()[2]->text(), QStringLiteral("Début <prompt> sans fin"));
    EXPECT_EQ(view->cards()[2], nullptr);
    EXPECT_FALSE(view->applyBar()->isVisible());

    // Nothing is left of this reply once the block is taken out, so the bubble falls back to a
    // stock sentence.
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("<prompt>Premier</prompt>")));
    send(*view, QStringLiteral("Deux"));
    ASSERT_TRUE(waitForBubbles(*view, 5));
    EXPECT_EQ(view->transcript()->bubbles()[4]->text(),
              prefersFrench() ? QStringLiteral("Voici ma proposition :") : QStringLiteral("Here is my proposal:"));
    // A block holding only blanks is removed from the text but makes no card. The apply bar then
    // still stands for "Premier", from the reply before.
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("<prompt>  </prompt> Bof")));
    send(*view, QStringLiteral("Trois"));
    ASSERT_TRUE(waitForBubbles(*view, 7));
    EXPECT_EQ(view->transcript()->bubbles()[6]->text(), QStringLiteral("Bof"));
    EXPECT_EQ(view->cards()[6], nullptr);
    EXPECT_TRUE(view->applyBar()->isVisible());
    // Only the texts shown go back to the model, never the proposals.
    const QJsonArray sent = jsonBody(requestsTo(anthropicPath).back()).value("messages").toArray();
    // Greeting, "Un", first reply, "Deux", second reply, "Trois". Index 4 is thus the reply whose
    // proposal was cut out, and it must hold the stock sentence.
    ASSERT_EQ(sent.size(), 6);
    EXPECT_EQ(sent[4].toObject().value("content").toString(), view->transcript()->bubbles()[4]->text());

    view->applyButton()->click();
    test::spinFor(30ms);
    // The store started empty, so this single value also shows that one preset was created.
    EXPECT_EQ(storeSql(QStringLiteral("SELECT prompt FROM PromptPreset")), QStringLiteral("Premier"));
}

TEST_F(PromptAssistantTest, ImprovingReplacesTheTextNotTheNameAndSavesNowAndAfterTheWait)
{
    // The spaces and the line break around the text are deliberate: they must come through
    // untouched in the block, the request and the card's baseline.
    auto preset = addPreset(QStringLiteral("Mail"), QStringLiteral("  Sois bref\n"), 0);
    server.reply(anthropicPath, 200,
                 anthropicAnswer(QStringLiteral("Mieux ainsi.\n<prompt>Sois bref et poli.</prompt>")));
    auto page = makePage();
    page->select(preset->id);
    ASSERT_NE(page->editor(), nullptr);
    page->editor()->improveButton()->click();
    PromptAssistantView* view = page->editor()->assistant();
    ASSERT_NE(view, nullptr);
    test::spinFor(30ms);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Améliorer le prompt avec l'IA"));
    ASSERT_NE(view->currentPromptBlock(), nullptr);
    EXPECT_EQ(view->currentPromptBlock()->titleLabel()->text(), QStringLiteral("Prompt actuel — Mail"));
    EXPECT_EQ(view->currentPromptBlock()->textLabel()->text(), QStringLiteral("  Sois bref\n"));
    EXPECT_FALSE(view->currentPromptBlock()->isExpanded());
    view->currentPromptBlock()->toggle();
    EXPECT_TRUE(view->currentPromptBlock()->isExpanded());
    EXPECT_TRUE(view->transcript()->bubbles().isEmpty()) << "no greeting when improving";

    // There is no greeting here, so one exchange gives two bubbles and the reply's card is at
    // index 1.
    send(*view, QStringLiteral("Plus poli"));
    ASSERT_TRUE(waitForBubbles(*view, 2));
    const auto request = requestsTo(anthropicPath).at(0);
    const QJsonObject body = jsonBody(request);
    // Two line breaks precede the closing tag: the first ends the preset's own text, the second
    // belongs to the template.
    EXPECT_TRUE(body.value("system").toString().contains(
        QStringLiteral("named \"Mail\":\n<current_prompt>\n  Sois bref\n\n</current_prompt>")));
    EXPECT_EQ(body.value("max_tokens").toInt(), 2048);
    ASSERT_EQ(body.value("messages").toArray().size(), 1);
    EXPECT_EQ(firstTurn(request), QStringLiteral("Plus poli"));
    ASSERT_NE(view->cards()[1], nullptr);
    EXPECT_EQ(view->cards()[1]->baseline(), QStringLiteral("  Sois bref\n"));
    // The comparison with the old text may arrive after the card, so it is awaited rather than
    // read at once.
    ASSERT_TRUE(test::spinUntil([&] { return view->cards()[1]->diff().has_value(); }));

    // Noted after the window has opened and replied, so the differences below count only what
    // applying causes.
    const int before = presetSaves;
    view->applyButton()->click();
    // The event loop has not run since the click, so this save cannot come from a timer.
    EXPECT_EQ(presetSaves, before + 1) << "saved at once";
    EXPECT_EQ(preset->prompt, QStringLiteral("Sois bref et poli."));
    EXPECT_EQ(preset->name, QStringLiteral("Mail"));
    EXPECT_EQ(page->editor()->promptField()->toPlainText(), QStringLiteral("Sois bref et poli."));
    EXPECT_EQ(storeSql(QStringLiteral("SELECT name, prompt FROM PromptPreset")),
              QStringLiteral("Mail|Sois bref et poli."));
    // The new text also starts the editor's delayed save. The extra 200 ms leave room for that
    // timer to fire, which makes the second save.
    test::spinFor(std::chrono::milliseconds(PromptEditor::saveDelayMs + 200));
    EXPECT_EQ(presetSaves, before + 2) << "and once more after the wait";
    EXPECT_EQ(page->editor()->assistant(), nullptr);
}

TEST_F(PromptAssistantTest, APromptOfBlanksOpensTheCreateVariantAndItsProposalBecomesTheText)
{
    // Spaces and a line break count as no text, so the editor opens the variant that starts from
    // scratch.
    auto preset = addPreset(QStringLiteral("Vide"), QStringLiteral("   \n "), 0);
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("<prompt>Neuf</prompt>")));
    auto page = makePage();
    page->select(preset->id);
    PromptAssistantView* view = page->editor()->showAssistant();
    test::spinFor(30ms);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Créer un prompt avec l'IA"));
    EXPECT_EQ(view->currentPromptBlock(), nullptr);
    ASSERT_EQ(view->transcript()->bubbles().size(), 1);
    send(*view, QStringLiteral("Fais du neuf"));
    ASSERT_TRUE(waitForBubbles(*view, 3));
    EXPECT_TRUE(
        jsonBody(requestsTo(anthropicPath).at(0)).value("system").toString().contains(QStringLiteral("FROM SCRATCH")));
    view->applyButton()->click();
    // The proposal goes into the existing preset: its name stays, and a second row would show up
    // in this result.
    EXPECT_EQ(storeSql(QStringLiteral("SELECT name, prompt FROM PromptPreset")), QStringLiteral("Vide|Neuf"));
}

TEST_F(PromptAssistantTest, AFailureShowsInRedKeepsTheUsersBubbleAndTheNextSendCarriesIt)
{
    server.reply(anthropicPath, 500, R"({"error":{"message":"boom"}})");
    auto page = makePage();
    ASSERT_TRUE(page->placeholderCreateButton()->isVisible());
    // The placeholder's button is another way to the same window as the button used in the first
    // test.
    page->placeholderCreateButton()->click();
    PromptAssistantView* view = page->assistant();
    ASSERT_NE(view, nullptr);
    test::spinFor(30ms);
    send(*view, QStringLiteral("Un"));
    // A failure adds no bubble, so the wait is on the error label.
    ASSERT_TRUE(test::spinUntil([&] { return view->errorLabel()->isVisible(); }));
    EXPECT_FALSE(view->errorLabel()->text().isEmpty());
    EXPECT_TRUE(view->errorLabel()->styleSheet().contains(QStringLiteral("#ff3b30")));
    ASSERT_EQ(view->transcript()->bubbles().size(), 2);
    EXPECT_TRUE(view->transcript()->bubbles()[1]->isFromUser());
    EXPECT_TRUE(view->sendButton()->isEnabled() == false) << "nothing typed";

    // Blank input is not sent; line breaks alone enable the button but send nothing.
    view->inputField()->setPlainText(QStringLiteral(" \t "));
    EXPECT_FALSE(view->sendButton()->isEnabled());
    view->inputField()->setPlainText(QStringLiteral("\n\n"));
    EXPECT_TRUE(view->sendButton()->isEnabled());
    // The button is enabled but the text is blank, so the click must leave the field, the
    // transcript and the earlier error as they were.
    view->sendButton()->click();
    EXPECT_EQ(view->inputField()->text(), QStringLiteral("\n\n"));
    EXPECT_EQ(view->transcript()->bubbles().size(), 2);
    EXPECT_TRUE(view->errorLabel()->isVisible());

    // Takes the place of the 500 answer on the same path.
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("Ok")));
    send(*view, QStringLiteral("Deux"));
    EXPECT_FALSE(view->errorLabel()->isVisible()) << "cleared by the next send";
    ASSERT_TRUE(waitForBubbles(*view, 4));
    const QJsonArray sent = jsonBody(requestsTo(anthropicPath).back()).value("messages").toArray();
    // Greeting, "Un", "Deux". The failed turn got no answer, so two user messages follow each
    // other.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[1].toObject().value("content").toString(), QStringLiteral("Un"));
    EXPECT_EQ(sent[2].toObject().value("content").toString(), QStringLiteral("Deux"));
}

TEST_F(PromptAssistantTest, AReplyAfterTheWindowClosedIsDropped)
{
    const std::string late = anthropicAnswer(QStringLiteral("<prompt>Trop tard</prompt>"));
    // The handler runs on a server thread and holds its own copy of the reply. Its sleep delays
    // the answer without blocking the user interface.
    server.on(anthropicPath, [late](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(400ms);
        res.set_content(late, "application/json");
    });
    auto page = makePage();
    PromptAssistantView* view = page->showAssistant();
    test::spinFor(30ms);
    // A QPointer turns null when the chat is destroyed, which can be checked without touching the
    // dead object.
    QPointer<PromptAssistantChat> chat = view->chat();
    send(*view, QStringLiteral("Vite"));
    // Closing has to happen while the request is under way, so the test waits until the server has
    // received it.
    ASSERT_TRUE(test::spinUntil([&] { return server.requestCount() == 1; }));
    view->closeButton()->click();
    // Checked without spinning, so the chat must be destroyed during the click and not by a
    // deferred delete.
    EXPECT_TRUE(chat.isNull()) << "the conversation goes with the window";
    // Longer than the server's 400 ms, so the late answer has time to arrive and, if it were used,
    // to show.
    test::spinFor(700ms);
    EXPECT_EQ(page->assistant(), nullptr);
    EXPECT_EQ(storeSql(QStringLiteral("SELECT COUNT(*) FROM PromptPreset")), QStringLiteral("0"));

    // Reopened: a new chat, with its greeting only.
    view = page->showAssistant();
    test::spinFor(30ms);
    EXPECT_EQ(view->transcript()->bubbles().size(), 1);
    EXPECT_FALSE(view->applyBar()->isVisible());
}

TEST_F(PromptAssistantTest, TheFieldSendsOnReturnTakesShiftReturnAsALineAndGrowsToFourLines)
{
    ChatInputField field;
    field.resize(300, field.height());
    field.show();
    int submitted = 0;
    QObject::connect(&field, &ChatInputField::submitted, [&] { ++submitted; });
    // sendEvent handles the key before it returns, so the results can be read on the next line.
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers, const QString& text) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(&field, &down);
    };
    // Measured while the field is empty, as the reference for growing and for shrinking back.
    const int oneLine = field.height();
    press(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    press(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(submitted, 1);
    // Submitting leaves the text in place; clearing it is up to whoever receives the signal.
    EXPECT_EQ(field.text(), QStringLiteral("a"));
    press(Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"));
    EXPECT_EQ(submitted, 1);
    EXPECT_EQ(field.text(), QStringLiteral("a\n"));
    // The empty line after the break counts as a line.
    EXPECT_EQ(field.visibleLines(), 2);
    EXPECT_GT(field.height(), oneLine);
    field.setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6"));
    EXPECT_EQ(field.visibleLines(), ChatInputField::maxLines);
    const int four = field.height();
    // Going from six lines to eight must not change the height, since both are past the limit.
    field.setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"));
    EXPECT_EQ(field.height(), four);
    field.clear();
    EXPECT_EQ(field.height(), oneLine);
}

TEST_F(PromptAssistantTest, ScreenshotOfTheAssistantWithAProposal)
{
    auto preset =
        addPreset(QStringLiteral("Courriel formel"),
                  QStringLiteral("Réécris le texte en courriel professionnel.\nGarde la langue d'origine."), 0);
    server.reply(anthropicPath, 200,
                 anthropicAnswer(
                     QStringLiteral("J'ai ajouté le **vouvoiement** et une formule de politesse.\n<prompt>\nRéécris le "
                                    "texte en courriel professionnel et poli, au vouvoiement.\nGarde la langue "
                                    "d'origine. Réponds uniquement par le texte réécrit.\n</prompt>")));
    auto page = makePage();
    page->select(preset->id);
    PromptAssistantView* view = page->editor()->showAssistant();
    test::spinFor(30ms);
    send(*view, QStringLiteral("Plus poli, avec vouvoiement"));
    ASSERT_TRUE(waitForBubbles(*view, 2));
    // Without this wait the picture could be taken before the comparison is drawn.
    ASSERT_TRUE(test::spinUntil([&] { return view->cards()[1]->diff().has_value(); }));
    test::spinFor(150ms);
    const QString dir = test::TestEnvironment::screenshotDir();
    QDir().mkpath(dir);
    const QImage image = view->grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(QDir(dir).filePath(QStringLiteral("prompt-assistant.png"))));
    // Closes without applying, so the preset keeps its text and the page is free to open another
    // window.
    view->reject();
    test::spinFor(30ms);

    // The create variant from the page, greeting first.
    page->select(std::nullopt);
    server.reply(
        anthropicPath, 200,
        anthropicAnswer(QStringLiteral("Voici un prompt qui résume en points.\n<prompt>Résume le texte en trois à cinq "
                                       "points concis. Réponds uniquement par la liste.</prompt>")));
    test::spinFor(100ms);
    ASSERT_TRUE(page->grab().toImage().save(QDir(dir).filePath(QStringLiteral("prompts-with-ai.png"))));
    view = page->showAssistant();
    test::spinFor(30ms);
    send(*view, QStringLiteral("Résumer en points"));
    ASSERT_TRUE(waitForBubbles(*view, 3));
    test::spinFor(150ms);
    ASSERT_TRUE(view->grab().toImage().save(QDir(dir).filePath(QStringLiteral("prompt-assistant-create.png"))));
}

} // namespace tirn
