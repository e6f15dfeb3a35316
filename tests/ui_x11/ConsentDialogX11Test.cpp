// The consent question on the session's real X server: it opens above the window the user
// is typing in, takes the keyboard focus, is answered with the pointer, and a picture of it
// is kept.
#include "ui/consent/ConsentDialog.h"
#include "ui/consent/ConsentDialogPrompter.h"

#include "base/AppPaths.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "support/Await.h"
#include "support/ConsentDialogs.h"
#include "support/FocusedTextWindow.h"
#include "support/TestEnvironment.h"
#include "support/Xdotool.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>
// Xlib's macros last, after every Qt header.
#include "support/X11Windows.h"

using namespace std::chrono_literals;

namespace tirn {

TEST(ConsentDialogX11Test, OpensAboveTheFocusedWindowWithTheFocusAndIsAnsweredWithThePointer)
{
    QFile::remove(AppPaths::groupSettingsFile());
    test::FocusedTextWindow focused;
    ASSERT_TRUE(focused.show());
    ASSERT_TRUE(test::spinUntil([&] { return test::x11InputFocus() == Window(focused.window.winId()); }, 5s));
    ConsentDialogPrompter prompter;
    ConsentPrompter::setCurrent(&prompter);

    const test::ConsentOutcome allowed = test::startConsentRequest(ConsentVendor::speechmatics);
    ConsentDialog* dialog = test::waitForArmedConsentDialog();
    ASSERT_NE(dialog, nullptr);
    const Window native = Window(dialog->winId());
    EXPECT_TRUE(test::spinUntil([&] { return test::x11InputFocus() == native; }, 3s));
    EXPECT_GT(test::x11StackIndex(native), test::x11StackIndex(Window(focused.window.winId())));
    EXPECT_FALSE(focused.edit->hasFocus());

    // A readable alert: wide enough for its text on a few lines, not a banner across the screen.
    const QRect frame = dialog->frameGeometry();
    EXPECT_GE(frame.width(), 300);
    EXPECT_LE(frame.width(), 720);
    EXPECT_LE(frame.height(), 360);
    test::spinFor(300ms);
    QScreen* screen = dialog->screen();
    const QRect around = frame.adjusted(-30, -30, 30, 30).intersected(screen->geometry());
    const QImage shot = screen->grabWindow(0, around.x(), around.y(), around.width(), around.height()).toImage();
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(test::TestEnvironment::screenshotDir());
    EXPECT_TRUE(shot.save(QDir(test::TestEnvironment::screenshotDir()).filePath(QStringLiteral("consent.png"))));

    QPushButton* refuse = dialog->answerButtons()[1];
    ASSERT_TRUE(test::xdotoolClickAt(refuse->mapToGlobal(refuse->rect().center())));
    ASSERT_TRUE(test::spinUntil([&] { return allowed->has_value(); }, 5s));
    EXPECT_FALSE(**allowed);
    EXPECT_TRUE(test::spinUntil([] { return test::visibleConsentDialogs().isEmpty(); }, 2s));
    ConsentPrompter::setCurrent(nullptr);
}

} // namespace tirn
