// The consent question as the user meets it: the real dialog, answered through its buttons
// and keys, with the granted vendors in the real application-group settings file.
#include "ui/consent/ConsentDialog.h"

#include "base/AppPaths.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "support/Await.h"
#include "support/ConsentDialogs.h"
#include "support/SettingsFiles.h"
#include "ui/consent/ConsentDialogPrompter.h"

#include <QFile>
#include <QKeyEvent>
#include <QPushButton>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// The events go straight to the widget and are handled before each call returns, so no active
// window is needed. The release matters: a Qt button pressed with space clicks only when the key
// comes up.
void pressKey(QWidget* target, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// A dialog without a focused child takes the key itself.
QWidget* keyTarget(ConsentDialog* dialog)
{
    return dialog->focusWidget() ? dialog->focusWidget() : dialog;
}

} // namespace

class ConsentDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A grant left by an earlier test would be remembered, and its vendor's question would
        // never show.
        test::removeSettingsFile(AppPaths::groupSettingsFile());
        prompter = std::make_unique<ConsentDialogPrompter>();
        // Requests find the prompter through this static pointer, so it is set before a test
        // starts one. The fixture keeps ownership.
        ConsentPrompter::setCurrent(prompter.get());
        QObject::connect(prompter.get(), &ConsentDialogPrompter::questionShown, [this] { ++shown; });
    }

    void TearDown() override
    {
        // The pointer is cleared before the prompter is destroyed, so that no request can reach a
        // deleted object. The short spin then lets the event loop handle what the destruction left
        // pending.
        ConsentPrompter::setCurrent(nullptr);
        prompter.reset();
        test::spinFor(20ms);
    }

    std::unique_ptr<ConsentDialogPrompter> prompter;
    // Questions shown since SetUp; it is not reset within a test, so tests with several questions
    // compare against a running total.
    int shown = 0;
};

TEST_F(ConsentDialogTest, TheQuestionNamesTheVendorAndWhatItReceives)
{
    // The call returns at once with a holder that stays empty until the question is answered.
    auto request = test::startConsentRequest(ConsentVendor::anthropic);
    ConsentDialog* dialog = test::waitForArmedConsentDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), QStringLiteral("Envoyer tes dictées à Anthropic (Claude) ?"));
    EXPECT_EQ(
        dialog->informativeText(),
        QStringLiteral("Tirn enverra le texte de tes dictées à Anthropic (Claude) pour les traiter, avec ta clé API. "
                       "Sans ton accord, rien ne part et tu peux choisir un moteur qui reste sur ton appareil."));
    QStringList buttons;
    for (QPushButton* b : dialog->answerButtons())
        buttons << b->text();
    // The other tests rely on this order: index 0 grants, index 1 refuses.
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Autoriser"), QStringLiteral("Refuser")}));
    EXPECT_EQ(dialog->defaultButton(), dialog->answerButtons()[1]) << "the safe answer is the default";
    EXPECT_EQ(dialog->focusWidget(), dialog->answerButtons()[1]);
    EXPECT_EQ(dialog->icon(), QMessageBox::NoIcon);
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_ShowWithoutActivating)) << "the question leaves the focus where it is";
    EXPECT_FALSE(request->has_value()) << "the request waits for the answer";
    // The question is answered before the test ends, so that no request is still waiting when the
    // prompter goes.
    test::pressButton(dialog->answerButtons()[1]);
    ASSERT_TRUE(test::spinUntil([&] { return request->has_value(); }, 2s));
}

TEST_F(ConsentDialogTest, EachWayOfAnsweringGrantsOnlyThroughAutoriser)
{
    struct Case {
        const char* name;
        std::function<void(ConsentDialog*)> answer;
        bool granted;
    };
    // Return and space are expected to refuse because the default button and the focus are both on
    // "Refuser". Closing the window counts as an answer too, and must not leave the request
    // waiting.
    const std::vector<Case> cases{
        {"Autoriser clicked", [](ConsentDialog* d) { test::pressButton(d->answerButtons()[0]); }, true},
        {"Return on the question", [](ConsentDialog* d) { pressKey(keyTarget(d), Qt::Key_Return); }, false},
        {"space on the question", [](ConsentDialog* d) { pressKey(keyTarget(d), Qt::Key_Space); }, false},
        {"Refuser clicked", [](ConsentDialog* d) { test::pressButton(d->answerButtons()[1]); }, false},
        {"Escape", [](ConsentDialog* d) { pressKey(keyTarget(d), Qt::Key_Escape); }, false},
        {"window closed", [](ConsentDialog* d) { d->close(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case asks for the same vendor, so the grant of the first one has to be forgotten
        // or the next would get no question.
        test::removeSettingsFile(AppPaths::groupSettingsFile());
        auto request = test::startConsentRequest(ConsentVendor::deepgram);
        ConsentDialog* dialog = test::waitForArmedConsentDialog();
        ASSERT_NE(dialog, nullptr);
        c.answer(dialog);
        ASSERT_TRUE(test::spinUntil([&] { return request->has_value(); }, 2s));
        // The first star reaches the holder's optional, the second its value; the assertion above
        // makes sure there is one.
        EXPECT_EQ(**request, c.granted);
        EXPECT_EQ(test::storedConsentGrants(), c.granted ? QStringList{QStringLiteral("deepgram")} : QStringList{});
        // The answered dialog must be off the screen before the next request, or the wait below
        // could pick up the old one.
        EXPECT_TRUE(test::spinUntil([] { return test::visibleConsentDialogs().isEmpty(); }, 2s));

        // A grant is remembered and never asked again; a refusal asks again next time.
        const int before = shown;
        // The same vendor is asked a second time, and the count taken just before tells whether a
        // question appeared.
        auto next = test::startConsentRequest(ConsentVendor::deepgram);
        if (c.granted) {
            ASSERT_TRUE(test::spinUntil([&] { return next->has_value(); }, 2s));
            EXPECT_TRUE(**next);
            EXPECT_EQ(shown, before);
        } else {
            ConsentDialog* again = test::waitForArmedConsentDialog();
            ASSERT_NE(again, nullptr);
            // The repeated question is refused as well, which stores nothing and leaves the screen
            // free for the next case.
            test::pressButton(again->answerButtons()[1]);
            ASSERT_TRUE(test::spinUntil([&] { return next->has_value(); }, 2s));
            EXPECT_FALSE(**next);
            EXPECT_EQ(shown, before + 1);
        }
    }
}

TEST_F(ConsentDialogTest, KeysAndClicksRightAfterTheQuestionOpensAnswerNothing)
{
    // The user may click or type into the question by mistake as it comes up.
    auto request = test::startConsentRequest(ConsentVendor::groq);
    // Waits only for the dialog to be visible, not armed: the keys and the click below have to
    // arrive in the interval before it takes answers.
    ASSERT_TRUE(test::spinUntil([] { return test::visibleConsentDialogs().size() == 1; }, 2s));
    ConsentDialog* dialog = test::visibleConsentDialogs().first();
    ASSERT_FALSE(dialog->isArmed());
    pressKey(keyTarget(dialog), Qt::Key_Return);
    pressKey(keyTarget(dialog), Qt::Key_Space);
    // Even a click on the granting button is dropped at this stage.
    test::pressButton(dialog->answerButtons()[0]);
    test::spinFor(50ms);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(request->has_value());
    EXPECT_TRUE(test::storedConsentGrants().isEmpty());

    // The very same dialog becomes armed later; the early input neither closed nor replaced it.
    ASSERT_EQ(test::waitForArmedConsentDialog(), dialog);
    test::pressButton(dialog->answerButtons()[0]);
    ASSERT_TRUE(test::spinUntil([&] { return request->has_value(); }, 2s));
    EXPECT_TRUE(**request);
}

TEST_F(ConsentDialogTest, RequestsAskingAtOnceSeeOneQuestionAtATime)
{
    // Five requests for three vendors need four questions: one for Groq, one for Deepgram and two
    // for OpenAI.
    auto groqFirst = test::startConsentRequest(ConsentVendor::groq);
    auto groqSecond = test::startConsentRequest(ConsentVendor::groq);
    auto deepgram = test::startConsentRequest(ConsentVendor::deepgram);
    auto openaiFirst = test::startConsentRequest(ConsentVendor::openai);
    auto openaiSecond = test::startConsentRequest(ConsentVendor::openai);

    // Groq: granted once, and the request that waited behind goes on without a question.
    ConsentDialog* dialog = test::waitForArmedConsentDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->text().endsWith(QStringLiteral("Groq ?")));
    // Leaves time for a second dialog to come up, so that the count of one means something.
    test::spinFor(100ms);
    EXPECT_EQ(test::visibleConsentDialogs().size(), 1);
    EXPECT_EQ(shown, 1);
    test::pressButton(dialog->answerButtons()[0]);
    ASSERT_TRUE(test::spinUntil([&] { return groqFirst->has_value() && groqSecond->has_value(); }, 2s));
    EXPECT_TRUE(**groqFirst);
    EXPECT_TRUE(**groqSecond);

    // Deepgram next, alone on screen.
    dialog = test::waitForArmedConsentDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->text().endsWith(QStringLiteral("Deepgram ?")));
    EXPECT_EQ(shown, 2);
    // OpenAI's requests are still behind Deepgram's question, although they concern another
    // vendor.
    EXPECT_FALSE(openaiFirst->has_value());
    test::pressButton(dialog->answerButtons()[1]);
    ASSERT_TRUE(test::spinUntil([&] { return deepgram->has_value(); }, 2s));
    EXPECT_FALSE(**deepgram);

    // OpenAI: a refusal is not remembered, so the request behind it gets its own question.
    dialog = test::waitForArmedConsentDialog();
    ASSERT_NE(dialog, nullptr);
    test::pressButton(dialog->answerButtons()[1]);
    ASSERT_TRUE(test::spinUntil([&] { return openaiFirst->has_value(); }, 2s));
    EXPECT_FALSE(**openaiFirst);
    dialog = test::waitForArmedConsentDialog();
    ASSERT_NE(dialog, nullptr);
    // The fourth question is the second OpenAI request's own, asked after the first was refused.
    EXPECT_EQ(shown, 4);
    test::pressButton(dialog->answerButtons()[0]);
    ASSERT_TRUE(test::spinUntil([&] { return openaiSecond->has_value(); }, 2s));
    EXPECT_TRUE(**openaiSecond);
    // Only granted vendors are stored, in the order they were granted; the refused Deepgram is
    // absent.
    EXPECT_EQ(test::storedConsentGrants(), (QStringList{QStringLiteral("groq"), QStringLiteral("openai")}));
}

TEST_F(ConsentDialogTest, AQuestionLeftOpenWhenThePrompterGoesAwayIsDeclined)
{
    // The first request is on screen and the second queued behind it, so the prompter's end is met
    // in both states.
    auto asked = test::startConsentRequest(ConsentVendor::speechmatics);
    auto waiting = test::startConsentRequest(ConsentVendor::google);
    ASSERT_NE(test::waitForArmedConsentDialog(), nullptr);
    // The same order as in TearDown, which repeats both steps later with nothing left to release.
    ConsentPrompter::setCurrent(nullptr);
    prompter.reset();
    // The open question ends as a refusal; the one behind it meets the default, which declines.
    ASSERT_TRUE(test::spinUntil([&] { return asked->has_value() && waiting->has_value(); }, 2s));
    EXPECT_FALSE(**asked);
    EXPECT_FALSE(**waiting);
    EXPECT_TRUE(test::spinUntil([] { return test::visibleConsentDialogs().isEmpty(); }, 2s));
    // Declining because the prompter went away must not be recorded as a grant for either vendor.
    EXPECT_TRUE(test::storedConsentGrants().isEmpty());
}

} // namespace tirn
