// The controller's rewrite of the text selected in another window: read, rewritten, pasted
// over itself, and every way it can stop short.
#include "DictationTestFixture.h"
#include "base/Localization.h"
#include "dictation/TextInsertion.h"
#include "model/PromptPreset.h"
#include "platform/linux/X11SelectedTextReader.h"
#include "support/FakeKeyboardInjector.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"

using namespace std::chrono_literals;

namespace tirn {

namespace {

// A reader that fails on each call. A failure is not the same as an empty optional, which means
// that nothing is selected and leads to another message.
class UnreadableSelection : public SelectedTextReader {
public:
    QCoro::Task<Expected<std::optional<QString>, Failure>> selectedText() override
    {
        // The failure travels as the returned value and not as an exception; co_return is also
        // what makes this body a coroutine, as there is nothing to await.
        co_return unexpected(Failure::other(QStringLiteral("selection"), QStringLiteral("sélection illisible")));
    }
};

} // namespace

// Puts the selection reader on the fixture's own clipboard, so a test sets the selected text with
// clipboard.setSelectionText() and needs no X server.
class SelectionTransformTest : public test::PastingDictationFixture {
protected:
    void SetUp() override
    {
        // Has to come first, as the next line already uses the controller.
        PastingDictationFixture::SetUp();
        controller->setSelectedTextReader(&reader);
    }

    // Takes the controller through a dictation that sends no request to the server. It ends in
    // finished with lastText set to the given text, the starting point for tests about what a
    // later transform may disturb.
    void finishWithLiveText(const std::shared_ptr<TranscriptionMode>& mode, const QString& text)
    {
        controller->setModelContext(context.get());
        test::await(controller->process(std::nullopt, text, mode, context.get(), true, false, 2.0));
    }

    X11SelectedTextReader reader{&clipboard};
};

TEST_F(SelectionTransformTest, TheSelectionIsRewrittenAndPastedOverItself)
{
    addEntry();
    const auto mode = addMode(QStringLiteral("Normal"));
    clipboard.setSelectionText(QStringLiteral("  teh quick fox \n"));
    // Selection and clipboard are two separate buffers: the first is the input, the second is what
    // the user had copied and must get back after the paste.
    clipboard.setByOtherProgram(ClipboardContent::fromText(QStringLiteral("copié avant")));
    // The spaces around the answer and its mb-meta block must be gone from the pasted text, the
    // clipboard and lastText.
    server.reply(anthropicPath, 200,
                 anthropicAnswer(QStringLiteral(" The quick fox.\n<mb-meta>{\"fixes\": 1}</mb-meta>"), 10, 5));

    test::await(controller->transformSelection(QStringLiteral("Corrige.")));

    const auto llm = requestsTo(anthropicPath);
    ASSERT_EQ(llm.size(), 1u);
    // The instruction comes first, then the selection between the tags, without its outer spaces
    // and line break.
    EXPECT_EQ(firstTurn(llm[0]), QStringLiteral("Corrige.\n\n<TRANSCRIPT>\nteh quick fox\n</TRANSCRIPT>"));
    const QString system = jsonBody(llm[0]).value(QStringLiteral("system")).toString();
    EXPECT_TRUE(system.startsWith(QStringLiteral("<vocabulary>")));
    EXPECT_FALSE(system.contains(QStringLiteral("<learned-style>")));
    EXPECT_EQ(keyboard.presses, QStringList{QStringLiteral("paste")});
    // To be checked before the event loop runs on: the paste takes the text from the clipboard,
    // and the old content returns only later.
    EXPECT_EQ(clipboard.text(), QStringLiteral("The quick fox."));
    EXPECT_EQ(controller->lastText(), QStringLiteral("The quick fox."));
    EXPECT_EQ(controller->state(), RecordingState::finished);
    EXPECT_EQ(overlay.shown, 1);
    EXPECT_EQ(sounds.played, QStringList{QStringLiteral("Glass")});
    EXPECT_TRUE(storedDictations().empty()) << "nothing of a transform is saved";
    // The old content is put back after a delay, so the event loop has to run for longer than that
    // delay.
    test::spinFor(1000ms);
    EXPECT_EQ(clipboard.text(), QStringLiteral("copié avant")) << "the clipboard comes back";
    ASSERT_TRUE(waitForState(RecordingState::idle, 1s));
}

TEST_F(SelectionTransformTest, APasteWaitsForTheHeldModifiersAndSaysWhenItCouldNotBePosted)
{
    // The shortcut that ended the work may still be held when the text is ready.
    struct Case {
        const char* what;
        std::optional<std::chrono::milliseconds> releasedAfter; // never, within the wait
        bool pasted;
    } cases[] = {
        {"let go of soon", 300ms, true},
        {"held past the wait", std::nullopt, false},
    };
    addMode(QStringLiteral("Normal"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before this one ends in finished, so the next starts only once the controller
        // has gone back to idle by itself.
        ASSERT_TRUE(waitForState(RecordingState::idle, 3s));
        keyboard.presses.clear();
        keyboard.heldModifiers = true;
        // Context object of the timer. If the case ends early, its destruction cancels the pending
        // call, which could otherwise release the keys in the middle of the next case.
        QObject letGo;
        if (c.releasedAfter)
            QTimer::singleShot(*c.releasedAfter, &letGo, [this] { keyboard.heldModifiers = false; });
        clipboard.setSelectionText(QStringLiteral("texte choisi"));
        server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("Texte choisi."), 10, 5));

        test::await(controller->transformSelection(QStringLiteral("Corrige.")));
        // In the second case nothing has let go of the keys until here, so the controller has
        // waited its full time and given up.
        keyboard.heldModifiers = false;
        EXPECT_EQ(keyboard.presses, c.pasted ? QStringList{QStringLiteral("paste")} : QStringList{});
        EXPECT_EQ(clipboard.text(), QStringLiteral("Texte choisi.")) << "the text is there to paste by hand";
        EXPECT_EQ(controller->pasteOutcome(), c.pasted ? PasteOutcome::pasted : PasteOutcome::notPosted);
        if (c.pasted)
            EXPECT_FALSE(controller->errorMessage().has_value());
        else
            EXPECT_EQ(
                controller->errorMessage(),
                QStringLiteral("Texte copié mais pas collé : une touche était encore enfoncée. Colle-le avec Ctrl+V."));
        // A paste that could not be posted still ends in finished, since the text is ready; only
        // pasteOutcome() and the message tell the cases apart.
        EXPECT_EQ(controller->state(), RecordingState::finished);
    }
}

TEST_F(SelectionTransformTest, NothingSelectedBeepsAndSendsNothing)
{
    addMode(QStringLiteral("Normal"));
    // No selection and one of white space only must be treated alike, as nothing is left of the
    // second after trimming.
    for (const std::optional<QString>& selection :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral(" \n\t "))}) {
        sounds.played.clear();
        clipboard.setSelectionText(selection);
        test::await(controller->transformSelection(QStringLiteral("Corrige.")));
        EXPECT_EQ(controller->errorMessage(),
                  QStringLiteral("Sélectionne du texte d'abord, puis relance la transformation."));
        EXPECT_EQ(sounds.played, QStringList{QStringLiteral("beep")});
        EXPECT_EQ(controller->state(), RecordingState::idle);
        EXPECT_EQ(overlay.shown, 0);
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SelectionTransformTest, ARefusedTransformDuringFinishedStillReturnsToIdle)
{
    const auto mode = addMode(QStringLiteral("Normal"));
    // Leaves the controller in finished with its return to idle still pending. The refused
    // transform below must not cancel that return, or the controller would stay in finished.
    finishWithLiveText(mode, QStringLiteral("fini"));
    clipboard.setSelectionText(std::nullopt);
    test::await(controller->transformSelection(QStringLiteral("Corrige.")));
    EXPECT_EQ(controller->state(), RecordingState::finished);
    EXPECT_TRUE(controller->hasPendingReset());
    ASSERT_TRUE(waitForState(RecordingState::idle, 2s));

    // Without synthetic keystrokes, nothing is read or sent.
    keyboard.trusted = false;
    // This time there is text to work on, so the refusal can only come from the keyboard.
    clipboard.setSelectionText(QStringLiteral("texte"));
    test::await(controller->transformSelection(QStringLiteral("Corrige.")));
    EXPECT_EQ(controller->errorMessage(),
              QStringLiteral("La transformation de la sélection demande une session X11 avec l'extension XTEST."));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SelectionTransformTest, AFailedOrEmptyTransformLeavesTheSelectionAlone)
{
    addMode(QStringLiteral("Normal"));
    const auto previous = addMode(QStringLiteral("Autre"), 1);
    // Gives lastText a known value, so that a failed transform overwriting it would show.
    finishWithLiveText(previous, QStringLiteral("avant"));
    ASSERT_TRUE(waitForState(RecordingState::idle, 2s));
    clipboard.setSelectionText(QStringLiteral("texte choisi"));
    // Drops what the dictation itself pressed; the check further down is to count only the
    // transforms.
    keyboard.presses.clear();

    server.reply(anthropicPath, 401, R"({"error":{"message":"clé refusée"}})");
    test::await(controller->transformSelection(QStringLiteral("Corrige.")));
    EXPECT_TRUE(controller->errorMessage().has_value());
    EXPECT_EQ(controller->state(), RecordingState::idle);
    EXPECT_FALSE(overlay.visible);
    EXPECT_EQ(controller->lastText(), QStringLiteral("avant"));

    // Nothing remains once the mb-meta block and the spaces are removed. That is no error, and the
    // message of the refused request before it is cleared, but there is nothing to paste either,
    // so the controller goes to idle and not to finished.
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("  <mb-meta>{\"fixes\": 0}</mb-meta>  "), 1, 1));
    test::await(controller->transformSelection(QStringLiteral("Corrige.")));
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
    EXPECT_EQ(controller->state(), RecordingState::idle);
    EXPECT_TRUE(keyboard.presses.isEmpty());

    // The clipboard still holds a selection, but this reader takes the place of the one that would
    // find it. The text of its failure reaches the user unchanged.
    UnreadableSelection failing;
    controller->setSelectedTextReader(&failing);
    test::await(controller->transformSelection(QStringLiteral("Corrige.")));
    EXPECT_EQ(controller->errorMessage(), QStringLiteral("sélection illisible"));
    EXPECT_EQ(controller->state(), RecordingState::idle);
}

} // namespace tirn
