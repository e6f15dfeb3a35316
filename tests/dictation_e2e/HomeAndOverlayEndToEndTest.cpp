// The two ways a dictation starts, against the session's real parts: a shortcut start shows
// the overlay above the focused window without taking the focus and pastes there; a start
// from the home page shows no overlay and leaves the text on the clipboard only.
#include "base/SettingsSuite.h"
#include "dictation/DictationTestFixture.h"
#include "dictation_audio/MicFeeder.h"
#include "support/FocusedTextWindow.h"
#include "support/TestEnvironment.h"
#include "ui/home/DictationPane.h"
#include "ui/home/RecordButton.h"
#include "ui/overlay/RecorderHUD.h"
#include "ui/overlay/RecorderHUDOverlay.h"
#include "ui/overlay/RecorderHUDPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QProcess>
#include <QScreen>
// Xlib's macros last, after every Qt header.
#include "support/X11Windows.h"

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Reads the clipboard through a separate xclip process, so the answer is what another program
// would be given and not Qt's own view of it. The result is empty if xclip cannot start; if it has
// not exited after ten seconds, whatever it had written by then is returned.
QByteArray clipboardText()
{
    QProcess p;
    p.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    if (!p.waitForStarted())
        return {};
    // Spins instead of blocking: this process may own the clipboard itself, and it can answer
    // xclip's request only while its event loop runs.
    test::spinUntil([&] { return p.state() == QProcess::NotRunning; }, 10s);
    return p.readAllStandardOutput();
}

} // namespace

class HomeAndOverlayEndToEndTest : public test::DictationTestFixture {
protected:
    void SetUp() override
    {
        DictationTestFixture::SetUp();
        SettingsSuite::standard().setBoolean(QStringLiteral("tirn.mac.pauseMedia"), false);
        controller->setOverlay(&hud);
        feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::sine(1.0, 0.3));
        ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
    }

    void TearDown() override
    {
        feeder.reset();
        // The controller holds a plain pointer to hud, which is a member of this class and is
        // destroyed before the base fixture's members, so the pointer is taken back first.
        controller->setOverlay(nullptr);
        DictationTestFixture::TearDown();
    }

    RecorderHUDOverlay hud;
    std::unique_ptr<test::MicFeeder> feeder;
};

TEST_F(HomeAndOverlayEndToEndTest, AShortcutStartShowsTheOverlayAboveWithoutMovingTheFocusAndPastesThere)
{
    addMode(QStringLiteral("Normal"));
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("Texte dicté au raccourci.")));
    test::FocusedTextWindow focused;
    ASSERT_TRUE(focused.show());
    const Window target = Window(focused.window.winId());
    // The window manager gives the focus asynchronously. Without this wait, the later checks that
    // the focus has not moved would have no known starting point.
    ASSERT_TRUE(test::spinUntil([&] { return test::x11InputFocus() == target; }, 5s));

    // What the global shortcut's handler does.
    test::await(controller->start(DictationController::Trigger::hotkey));
    ASSERT_EQ(controller->state(), RecordingState::recording)
        << controller->errorMessage().value_or(QString()).toStdString();
    RecorderHUDPanel* panel = RecorderHUD::shared().panel();
    ASSERT_NE(panel, nullptr);
    // Qt reports a widget visible as soon as it is shown, so the wait also asks for a place in the
    // X server's stacking order, which the comparison below needs.
    ASSERT_TRUE(
        test::spinUntil([&] { return panel->isVisible() && test::x11StackIndex(Window(panel->winId())) >= 0; }, 5s));
    // Leaves the overlay up for a while, so that a late change of focus would be caught, and gives
    // the recording some sound.
    test::spinFor(800ms);
    EXPECT_GT(test::x11StackIndex(Window(panel->winId())), test::x11StackIndex(target));
    EXPECT_EQ(test::x11InputFocus(), target);
    // The X focus names only the window; this checks that the field inside it still has the
    // keyboard.
    EXPECT_TRUE(focused.edit->hasFocus());

    test::await(controller->stop());
    ASSERT_TRUE(
        test::spinUntil([&] { return focused.edit->text() == QStringLiteral("Texte dicté au raccourci."); }, 10s))
        << focused.edit->text().toStdString();
    EXPECT_EQ(test::x11InputFocus(), target);
    // Back to idle 1.2 s after the end, and the overlay goes with it.
    ASSERT_TRUE(test::spinUntil([&] { return controller->state() == RecordingState::idle; }, 5s));
    // Uses the pointer taken during the recording, so it relies on the panel being hidden, not
    // deleted, when the dictation ends.
    EXPECT_TRUE(test::spinUntil([&] { return !panel->isVisible(); }, 2s));
}

TEST_F(HomeAndOverlayEndToEndTest, AStartFromTheHomePageShowsNoOverlayAndOnlyCopies)
{
    addMode(QStringLiteral("Normal"));
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("Texte dicté depuis la page d'accueil.")));
    // Another program's field, which must receive nothing.
    test::FocusedTextWindow other;
    ASSERT_TRUE(other.show());

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tirn"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pane = new DictationPane(*controller, context.get());
    pane->setShortcutText([] { return std::optional<QString>(QStringLiteral("Super+Alt+D")); });
    layout->addWidget(pane);
    // Leaves margins around the window: on a 1920x1080 screen it starts at (60, 40) and measures
    // 1300x980.
    window.setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(60, 40, -560, -60));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(test::spinUntil([&] { return window.isActiveWindow(); }, 5s));

    // A click returns before the recording has begun, so the state is polled afterwards. The same
    // button then stops the dictation.
    pane->recordButton()->click();
    ASSERT_TRUE(test::spinUntil([&] { return controller->state() == RecordingState::recording; }, 5s))
        << controller->errorMessage().value_or(QString()).toStdString();
    test::spinFor(900ms);
    pane->recordButton()->click();
    ASSERT_TRUE(test::spinUntil([&] { return controller->state() == RecordingState::finished; }, 10s))
        << controller->errorMessage().value_or(QString()).toStdString();
    // The HUD is shared by the whole process: its panel is null if nothing has created it, or
    // still there but hidden if the other test ran first.
    EXPECT_TRUE(RecorderHUD::shared().panel() == nullptr || !RecorderHUD::shared().panel()->isVisible());
    EXPECT_EQ(QString::fromUtf8(clipboardText()), QStringLiteral("Texte dicté depuis la page d'accueil."));
    EXPECT_TRUE(other.edit->text().isEmpty());
    EXPECT_TRUE(pane->isLastDictationShown());
    EXPECT_EQ(pane->statusText(), QStringLiteral("Copié dans le presse-papiers"));

    // The page as the user sees it, with the finished dictation.
    test::spinFor(200ms);
    // Window 0 stands for the whole screen, so the picture holds what is really displayed in that
    // rectangle, in screen coordinates.
    const QImage picture = QGuiApplication::primaryScreen()
                               ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
                               .toImage();
    EXPECT_TRUE(picture.save(QDir(test::TestEnvironment::screenshotDir()).filePath(QStringLiteral("home.png"))));
}

} // namespace tirn
