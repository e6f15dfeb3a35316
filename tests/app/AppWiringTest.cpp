// What the start-up hands the one dictation controller and what it hands on to the services.
#include "base/AppPaths.h"
#include "dictation/DictationController.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "support/Await.h"
#include "support/ConsentDialogs.h"
#include "support/SettingsFiles.h"
#include "ui/consent/ConsentDialogPrompter.h"
#include "ui/shell/TirnApp.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

TEST(AppWiring, TheControllerWorksOnTheMainContextAndTheQueueIsStarted)
{
    auto started = TirnApp::start();
    ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
    auto app = std::move(*started);
    EXPECT_EQ(app->dictation().modelContext(), &app->mainContext());
    EXPECT_TRUE(OfflineTranscriptionQueue::shared().isStarted());
    app->presentScenes();
    // The context is compared once before the scenes are shown and again after the first
    // appearance, so a controller given another context while the window comes up fails the test.
    ASSERT_TRUE(test::spinUntil([&] { return app->appearance().appearances() == 1; }, 5s));
    EXPECT_EQ(app->dictation().modelContext(), &app->mainContext());
}

TEST(AppWiring, TheStartUpInstallsTheConsentQuestion)
{
    // Starts without stored group settings, so that an answer kept there can't settle the question
    // before the dialog does.
    test::removeSettingsFile(AppPaths::groupSettingsFile());
    auto started = TirnApp::start();
    ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
    auto app = std::move(*started);
    // Compares addresses: the current prompter has to be this app's own object, not just one of
    // the same type.
    ASSERT_EQ(&ConsentPrompter::current(), static_cast<ConsentPrompter*>(&app->consentPrompter()))
        << "without it every vendor reads as refused, with no question ever shown";

    // A vendor never agreed to is asked through the dialog, and the answer decides.
    const test::ConsentOutcome allowed = test::startConsentRequest(ConsentVendor::groq);
    // The request is already pending here and its outcome still empty; it is filled only once a
    // button is pressed.
    ConsentDialog* dialog = test::waitForArmedConsentDialog();
    ASSERT_NE(dialog, nullptr);
    test::pressButton(dialog->answerButtons().first());
    ASSERT_TRUE(test::spinUntil([&] { return allowed->has_value(); }, 5s));
    // The first dereference reaches the optional, the second the answer in it, hence the wait for
    // a value above.
    EXPECT_TRUE(**allowed);

    app.reset();
    // The prompter went with the app, so the check goes by the type of the current one.
    EXPECT_EQ(dynamic_cast<ConsentDialogPrompter*>(&ConsentPrompter::current()), nullptr)
        << "the run's prompter is uninstalled with it";
}

} // namespace tirn
