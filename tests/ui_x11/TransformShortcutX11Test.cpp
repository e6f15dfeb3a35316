// The running application's global transform shortcut, pressed on the session's real X server
// (xdotool), against a fake language-model server.

#include "ai/LLMTestFixture.h"
#include "dictation/DictationController.h"
#include "support/Await.h"
#include "support/Xdotool.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/TirnApp.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Each test starts with the whole application running, its main window active and its Claude
// client pointed at the fixture's server, whose recorded requests show what a key press caused.
class TransformShortcutX11Test : public test::LLMTestFixture {
protected:
    static constexpr const char* anthropicPath = "/v1/messages";
    std::unique_ptr<TirnApp> app;

    void SetUp() override
    {
        LLMTestFixture::SetUp();
        auto started = TirnApp::start();
        ASSERT_TRUE(started.has_value()) << qPrintable(started.error());
        app = std::move(*started);
        // Set before the windows are shown and before a key can be pressed, so the transform's
        // request reaches the fake server.
        app->dictation().claude().setBaseUrl(server.baseUrl());
        app->presentScenes();
        ASSERT_TRUE(test::spinUntil([&] { return app->mainWindow() && app->mainWindow()->isActiveWindow(); }, 5s));
    }

    void TearDown() override
    {
        // Events still queued get 50 ms, then the application goes before the fixture that it
        // sends its requests to. After a failed start the pointer is null and the reset does
        // nothing.
        test::spinFor(50ms);
        app.reset();
        LLMTestFixture::TearDown();
    }

    size_t requestsToModel() const
    {
        // The comparison adds 1 for a request on the messages path and 0 for one on another path.
        size_t n = 0;
        for (const auto& r : server.requests())
            n += r.path == anthropicPath;
        return n;
    }
};

} // namespace

TEST_F(TransformShortcutX11Test, AfterThreeAppearancesOnePressSendsOneRequest)
{
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("The quick fox.")));

    // Closed and opened anew: the window of SetUp plus two more appearances.
    for (int i = 0; i < 2; ++i) {
        // The pointer turns null once the window is destroyed, so the wait below tells a deleted
        // window from one merely hidden.
        QPointer<MainWindow> shown = app->mainWindow();
        shown->close();
        ASSERT_TRUE(test::spinUntil([&] { return shown.isNull(); }, 5s));
        MainWindow* reopened = app->showMainWindow();
        ASSERT_TRUE(test::spinUntil([&] { return reopened->isActiveWindow(); }, 5s));
    }
    ASSERT_EQ(app->appearance().appearances(), 3);

    // The text goes to the X primary selection, as if selected with the mouse, not to the ordinary
    // clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("teh quick fox"), QClipboard::Selection);
    test::spinFor(300ms); // the grabs are in place
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("super+alt+t")));

    ASSERT_TRUE(test::spinUntil([&] { return requestsToModel() >= 1; }, 10s));
    // Room for any second handler to have sent its own request.
    ASSERT_TRUE(test::spinUntil([&] { return app->dictation().state() == RecordingState::idle; }, 10s));
    test::spinFor(500ms);
    // Exact only after the waits: checked at the first request, a count of 1 could still become 2.
    ASSERT_EQ(requestsToModel(), 1u);
    for (const auto& r : server.requests()) {
        if (r.path == anthropicPath) {
            EXPECT_EQ(firstTurn(r),
                      TirnApp::correctionInstruction()
                          + QStringLiteral("\n\n<TRANSCRIPT>\nteh quick fox\n</TRANSCRIPT>"));
        }
    }
    EXPECT_EQ(app->dictation().lastText(), QStringLiteral("The quick fox."));
}

} // namespace tirn
