// The recording overlay on the session's real X server: it comes above the focused window
// without taking the focus, a click on it acts without moving the focus either, and a
// picture of both placements is kept.
#include "base/SettingsSuite.h"
#include "dictation/DictationController.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/Xdotool.h"
#include "ui/overlay/HUDSymbolButton.h"
#include "ui/overlay/RecorderHUD.h"
#include "ui/overlay/RecorderHUDPanel.h"
#include "ui/overlay/RecorderHUDView.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <gtest/gtest.h>
// Xlib's macros last, after every Qt header.
#include "support/X11Windows.h"

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Each test runs over a light window that fills the screen and holds the keyboard focus, and
// drives the shared RecorderHUD on top of it. One test compares the X server's own focus and
// stacking order before and after showing, raising and clicking. Another grabs the pill in several
// states, joins the grabs into one sheet and samples pixels on screen. The last measures each text
// against its label. The placement comes from a setting, so tests that depend on it write the
// setting and then call show().
class RecorderOverlayX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A light window over the whole screen, as an editor the user types into.
        QScreen* screen = QGuiApplication::primaryScreen();
        window.setGeometry(screen->geometry());
        window.setAutoFillBackground(true);
        QPalette light = window.palette();
        light.setColor(QPalette::Window, QColor(0xEC, 0xEF, 0xF4));
        window.setPalette(light);
        auto* layout = new QVBoxLayout(&window);
        edit = new QLineEdit;
        edit->setText(QStringLiteral("Le texte arrive ici"));
        layout->addWidget(edit);
        layout->addStretch();
        window.show();
        window.activateWindow();
        edit->setFocus();
        // Qt's idea of the focus is not enough: the tests compare against the X server's input
        // focus, so both must agree before a test starts.
        ASSERT_TRUE(
            test::spinUntil([&] { return edit->hasFocus() && test::x11InputFocus() == Window(window.winId()); }, 5s));
    }

    QWidget window;
    // Owned by the window: adding it to the window's layout makes it a child, deleted with its
    // parent.
    QLineEdit* edit = nullptr;
};

} // namespace

TEST_F(RecorderOverlayX11Test, ComesAboveTheFocusedWindowWithoutTakingTheFocus)
{
    RecorderHUD& hud = RecorderHUD::shared();
    int cancels = 0;
    hud.show([&](RecorderHUDView& view) {
        view.setState(RecordingState::recording);
        // A constant level, so the test needs no microphone.
        view.setLevelSource([] { return 0.6f; });
        QObject::connect(&view, &RecorderHUDView::cancelRequested, [&cancels] { ++cancels; });
    });
    RecorderHUDPanel* panel = hud.panel();
    ASSERT_NE(panel, nullptr);
    // isVisible() is only Qt's view. A stack index of 0 or more shows that the server lists the
    // window too, which the comparisons below rely on.
    ASSERT_TRUE(
        test::spinUntil([&] { return panel->isVisible() && test::x11StackIndex(Window(panel->winId())) >= 0; }, 5s));
    // A window manager may move the focus a little after a window appears. Checking at once could
    // pass before that happens.
    test::spinFor(300ms);
    EXPECT_EQ(test::x11InputFocus(), Window(window.winId()));
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_GT(test::x11StackIndex(Window(panel->winId())), test::x11StackIndex(Window(window.winId())));

    // The user raises the editor: the next showing brings the overlay back on top.
    window.raise();
    test::spinFor(100ms);
    hud.show();
    test::spinFor(200ms);
    EXPECT_GT(test::x11StackIndex(Window(panel->winId())), test::x11StackIndex(Window(window.winId())));

    // The first click on the cancel button acts, and the editor keeps the focus.
    const QPoint centre = panel->view()->cancelButton()->mapToGlobal(panel->view()->cancelButton()->rect().center());
    // The click goes through the X server rather than being a Qt event sent to the button, so the
    // window manager gets its chance to move the focus as with a real mouse.
    ASSERT_TRUE(test::xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                               QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(test::spinUntil([&] { return cancels == 1; }, 5s));
    test::spinFor(200ms);
    EXPECT_EQ(test::x11InputFocus(), Window(window.winId()));
    EXPECT_TRUE(edit->hasFocus());
}

TEST_F(RecorderOverlayX11Test, PictureOfBothPlacements)
{
    RecorderHUD& hud = RecorderHUD::shared();
    QScreen* screen = QGuiApplication::primaryScreen();
    // Grabs the rectangle with 40 pixels on each side and 30 above and below. Near the top edge
    // nothing is added above, so the grab does not start off screen, and the 60 extra pixels all
    // fall below: for y = 2 it starts at 2.
    auto grabAround = [&](const QRect& r) {
        test::spinFor(400ms);
        return screen->grabWindow(0, r.x() - 40, r.y() - (r.y() < 20 ? 0 : 30), r.width() + 80, r.height() + 60)
            .toImage();
    };
    SettingsSuite::standard().setString(QString::fromLatin1(RecorderHUD::styleKey), QStringLiteral("bottom"));
    hud.show([](RecorderHUDView& view) {
        view.setState(RecordingState::recording);
        view.setLevelSource([] { return 0.7f; });
    });
    const QImage recording = grabAround(hud.panel()->geometry());
    hud.view()->setState(RecordingState::transcribing);
    const QImage transcribing = grabAround(hud.panel()->geometry());
    hud.view()->setState(RecordingState::idle);
    const QImage idle = grabAround(hud.panel()->geometry());
    SettingsSuite::standard().setString(QString::fromLatin1(RecorderHUD::styleKey), QStringLiteral("notch"));
    hud.view()->setState(RecordingState::finished);
    hud.show();
    // QRect::center() rounds down, hence the + 1: on a screen 1920 wide starting at 0, the centre
    // is 959, and 959 + 1 - 142 puts the left edge at 818.
    EXPECT_EQ(hud.panel()->geometry().topLeft(), QPoint(screen->geometry().center().x() + 1 - 142, 2));
    const QImage notch = grabAround(hud.panel()->geometry());

    const QList<QImage> shots{recording, transcribing, idle, notch};
    // The sheet is as wide as the widest grab, and each grab adds its height plus a gap of 10. The
    // drawing loop advances by the same amount, so the two must change together.
    int width = 0, height = 0;
    for (const QImage& s : shots) {
        width = std::max(width, s.width());
        height += s.height() + 10;
    }
    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(QColor(0xEC, 0xEF, 0xF4));
    QPainter painter(&sheet);
    int y = 0;
    for (const QImage& s : shots) {
        painter.drawImage((width - s.width()) / 2, y, s);
        y += s.height() + 10;
    }
    // The painter must let go of the image before the sheet is saved.
    painter.end();
    // The pill is drawn dark over the light editor.
    const QRect pill = hud.panel()->geometry();
    // A new grab without margins, so pixel positions count from the pill's own corner.
    const QImage onScreen = screen->grabWindow(0, pill.x(), pill.y(), pill.width(), pill.height()).toImage();
    EXPECT_LT(qGray(onScreen.pixel(pill.width() / 2, pill.height() / 2 - 12)), 60);
    // The window's colour has a qGray of 238, well above 180, while the dark pill would fall far
    // below.
    EXPECT_GT(qGray(onScreen.pixel(pill.width() - 2, pill.height() - 2)), 180); // a round corner shows the editor
    EXPECT_TRUE(sheet.save(QDir(test::TestEnvironment::screenshotDir()).filePath(QStringLiteral("overlay.png"))));
}

// Every line the pill says, in the session's real fonts, in both placements: none is cut.
TEST_F(RecorderOverlayX11Test, EveryLineFitsThePillWhole)
{
    RecorderHUD& hud = RecorderHUD::shared();
    hud.show();
    RecorderHUDView* view = hud.view();
    ASSERT_NE(view, nullptr);
    for (const char* style : {"bottom", "notch"}) {
        SCOPED_TRACE(style);
        SettingsSuite::standard().setString(QString::fromLatin1(RecorderHUD::styleKey), QString::fromLatin1(style));
        hud.show();
        // Compares the full width of the text in the label's font with the room inside the label.
        // EXPECT rather than ASSERT lets the remaining lines be measured after one fails, and the
        // message names the text.
        auto fits = [&](const QString& what) {
            test::spinFor(50ms); // the layout settles
            QLabel* label = view->middleLabel();
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                << what.toStdString() << ": " << label->text().toStdString();
        };
        // The "bottom" round ends with a notice still set. Left there, it could be measured in the
        // "notch" round in place of the state's own line.
        view->setNotice(QString());
        for (const RecordingState state : {RecordingState::transcribing, RecordingState::enhancing}) {
            view->setState(state);
            fits(QStringLiteral("working"));
        }
        for (const PasteOutcome outcome : {PasteOutcome::copied, PasteOutcome::pasted, PasteOutcome::unconfirmed,
                                           PasteOutcome::notPosted, PasteOutcome::untrusted}) {
            view->setPasteOutcome(outcome);
            view->setState(RecordingState::finished);
            fits(QStringLiteral("finished"));
        }
        view->setState(RecordingState::transcribing);
        for (const bool busy : {true, false}) {
            // The first round takes the busy notice, the second the pasting one.
            view->setNotice(busy ? DictationController::busyNoticeText(true) : DictationController::pastingText());
            fits(QStringLiteral("notice"));
        }
    }
    // The HUD is shared and outlives this test, so the notice is cleared and the pill hidden for
    // whatever runs next.
    view->setNotice(QString());
    hud.hide();
}

} // namespace tirn
