// The running application's "Dictée" menu and tray icon against a real recording from the
// session's virtual microphone.
#include "ai/LLMTestFixture.h"
#include "base/SettingsSuite.h"
#include "dictation/DictationController.h"
#include "dictation_audio/MicFeeder.h"
#include "support/Await.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/TirnApp.h"
#include "ui/shell/TrayIcon.h"

#include <QAction>

using namespace std::chrono_literals;

namespace tirn {

// Runs the whole application for each test. The microphone is fed before the application starts
// and until after it is destroyed, so a recording never meets a source without samples, which
// would make its start fail.
class AppDictationMenuEndToEndTest : public test::LLMTestFixture {
protected:
    std::unique_ptr<TirnApp> app;
    std::unique_ptr<test::MicFeeder> feeder;

    void SetUp() override
    {
        LLMTestFixture::SetUp();
        SettingsSuite::standard().setBoolean(QStringLiteral("tirn.mac.pauseMedia"), false);
        feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::sine(1.0, 0.3));
        ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
        auto started = TirnApp::start();
        ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
        app = std::move(*started);
        app->presentScenes();
        // mainWindow() can still be null just after the scenes are presented; the test
        // dereferences it without a check, so the wait belongs here.
        ASSERT_TRUE(test::spinUntil([&] { return app->mainWindow() && app->mainWindow()->isVisible(); }, 5s));
    }

    void TearDown() override
    {
        // Lets pending events run while the application still exists.
        test::spinFor(50ms);
        app.reset();
        feeder.reset();
        LLMTestFixture::TearDown();
    }
};

TEST_F(AppDictationMenuEndToEndTest, TheMenuFollowsARecordingAndEscapeCancelsIt)
{
    MainWindow* window = app->mainWindow();
    QAction* dictate = window->dictateAction();
    QAction* cancel = window->cancelAction();
    // The action's text holds the label, a tab, then the combination, as in "Dicter", tab,
    // "Super+Alt+D": section 0 is the label and section 1 the combination.
    EXPECT_EQ(dictate->text().section(QLatin1Char('\t'), 0, 0), QStringLiteral("Dicter"));
    EXPECT_FALSE(cancel->isEnabled()) << "outside a recording Escape reaches the focused control";
    // The menu names the combination as the pages do, not as Qt writes a key sequence.
    EXPECT_EQ(dictate->text().section(QLatin1Char('\t'), 1), QStringLiteral("Super+Alt+D"));

    // The trigger returns before the microphone has answered, so the recording state is waited
    // for.
    dictate->trigger();
    ASSERT_TRUE(test::spinUntil([&] { return app->dictation().state() == RecordingState::recording; }, 10s))
        << qPrintable(app->dictation().errorMessage().value_or(QString()));
    EXPECT_EQ(app->dictation().currentTrigger(), DictationController::Trigger::window);
    // The menu and tray are read as soon as the state is seen, with no wait of their own: they
    // must change along with it.
    EXPECT_EQ(dictate->text().section(QLatin1Char('\t'), 0, 0), QStringLiteral("Arrêter la dictée"));
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_TRUE(app->trayIcon()->isRecording());

    // Triggers the action itself; no Escape key press is sent.
    cancel->trigger();
    ASSERT_TRUE(test::spinUntil([&] { return app->dictation().state() == RecordingState::idle; }, 5s));
    EXPECT_EQ(dictate->text().section(QLatin1Char('\t'), 0, 0), QStringLiteral("Dicter"));
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(app->trayIcon()->isRecording());
    EXPECT_EQ(server.requestCount(), 0u) << "a cancelled dictation is never sent";
}

} // namespace tirn
