// The consent question on the session's real X server: it opens above the window the user
// is typing in without taking its keys, a picture of it is kept, and once the user focuses
// it on purpose, Return declines.
#include "base/AppPaths.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "support/Await.h"
#include "support/ConsentDialogs.h"
#include "support/FocusedTextWindow.h"
#include "support/SettingsFiles.h"
#include "support/TestEnvironment.h"
#include "support/Xdotool.h"
#include "ui/consent/ConsentDialog.h"
#include "ui/consent/ConsentDialogPrompter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>
// Xlib's macros last, after every Qt header.
#include "support/X11Windows.h"

using namespace std::chrono_literals;

namespace tirn {

TEST(ConsentDialogX11Test, OpensAboveTheWindowBeingTypedInWithoutTakingItsKeys)
{
    test::removeSettingsFile(AppPaths::groupSettingsFile());
    test::FocusedTextWindow focused;
    ASSERT_TRUE(focused.show());
    const Window typedIn = Window(focused.window.winId());
    ASSERT_TRUE(test::spinUntil([&] { return test::x11InputFocus() == typedIn; }, 5s));
    int returns = 0;
    QObject::connect(focused.edit, &QLineEdit::returnPressed, [&] { ++returns; });
    ConsentDialogPrompter prompter;
    ConsentPrompter::setCurrent(&prompter);

    const test::ConsentOutcome allowed = test::startConsentRequest(ConsentVendor::speechmatics);
    ASSERT_TRUE(test::spinUntil([] { return test::visibleConsentDialogs().size() == 1; }, 5s));
    const QPointer<ConsentDialog> dialog = test::visibleConsentDialogs().first();
    // The user goes on typing, before and after the question's buttons answer.
    QElapsedTimer typing;
    typing.start();
    int sent = 0;
    while (typing.elapsed() < ConsentDialog::armingDelay.count() + 700) {
        ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("Return"), QStringLiteral("space")}));
        ++sent;
    }
    test::spinFor(200ms);
    EXPECT_FALSE(allowed->has_value()) << "a key meant for the other window answered the question";
    EXPECT_TRUE(test::storedConsentGrants().isEmpty());
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_TRUE(dialog->isArmed());
    EXPECT_EQ(test::x11InputFocus(), typedIn);
    EXPECT_EQ(returns, sent);
    EXPECT_EQ(focused.edit->text(), QString(sent, QLatin1Char(' ')));
    EXPECT_GT(test::x11StackIndex(Window(dialog->winId())), test::x11StackIndex(typedIn));

    // A readable alert: wide enough for its text on a few lines, not a banner across the screen.
    const QRect frame = dialog->frameGeometry();
    EXPECT_GE(frame.width(), 300);
    EXPECT_LE(frame.width(), 720);
    EXPECT_LE(frame.height(), 360);
    QScreen* screen = dialog->screen();
    const QRect around = frame.adjusted(-30, -30, 30, 30).intersected(screen->geometry());
    const QImage shot = screen->grabWindow(0, around.x(), around.y(), around.width(), around.height()).toImage();
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(test::TestEnvironment::screenshotDir());
    EXPECT_TRUE(shot.save(QDir(test::TestEnvironment::screenshotDir()).filePath(QStringLiteral("consent.png"))));

    // The user clicks the question to answer it: Return then means "Refuser".
    QLabel* question = dialog->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(test::xdotoolClickAt(question->mapToGlobal(question->rect().center())));
    ASSERT_TRUE(test::spinUntil([&] { return test::x11InputFocus() == Window(dialog->winId()); }, 5s));
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(test::spinUntil([&] { return allowed->has_value(); }, 5s));
    EXPECT_FALSE(**allowed);
    EXPECT_TRUE(test::storedConsentGrants().isEmpty());
    EXPECT_TRUE(test::spinUntil([] { return test::visibleConsentDialogs().isEmpty(); }, 2s));
    ConsentPrompter::setCurrent(nullptr);
}

} // namespace tirn
