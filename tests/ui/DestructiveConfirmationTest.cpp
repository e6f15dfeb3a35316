// The shared question before something is removed: only a deliberate press of the destructive
// button removes; the keys a hand presses by habit (Return, Enter, Escape, Space) never do, nor
// keys typed before the question could be read, nor the arrows; and it is wide enough for its
// title.
#include "ui/common/DestructiveConfirmation.h"

#include "support/Await.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Both events go through sendEvent, so they have been handled by the time this returns. The
// release matters as much as the press: a push button clicks when Space is released, while a
// dialog answers Return and Enter on the press.
void pressInBox(QMessageBox* box, Qt::Key key)
{
    // Chosen once, before the press, so that a Tab which moves the focus still has its release
    // sent to the widget that got the press.
    QWidget* target = box->focusWidget() ? box->focusWidget() : box;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QApplication::sendEvent(target, &release);
}

} // namespace

TEST(DestructiveConfirmationTest, HabitualKeysCancelAndOnlyTheButtonConfirms)
{
    QWidget parent;
    parent.show();
    // Every entry must end the same way, with one cancellation and no confirmation. Closing the
    // window is listed beside the keys because it is also a way out without an answer.
    const std::vector<std::pair<const char*, std::function<void(QMessageBox*)>>> answers = {
        {"Return", [](QMessageBox* box) { pressInBox(box, Qt::Key_Return); }},
        {"Enter", [](QMessageBox* box) { pressInBox(box, Qt::Key_Enter); }},
        {"Escape", [](QMessageBox* box) { pressInBox(box, Qt::Key_Escape); }},
        {"Space", [](QMessageBox* box) { pressInBox(box, Qt::Key_Space); }},
        {"the close of the window", [](QMessageBox* box) { box->close(); }},
    };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        int confirmed = 0, cancelled = 0;
        // The QPointer turns null when the box is deleted, which is how the test sees that the
        // question is over without touching a dangling pointer.
        QPointer<QMessageBox> box = DestructiveConfirmation::open(
            &parent, QStringLiteral("Supprimer cette note ?"), QStringLiteral("La suppression se propage."),
            QStringLiteral("Supprimer"), [&] { ++confirmed; }, [&] { ++cancelled; });
        // Before this point the box ignores keys, so an answer sent earlier would leave it open
        // and the wait for its deletion would fail.
        ASSERT_TRUE(test::spinUntil([&] { return DestructiveConfirmation::takesKeys(box); }, 3s));
        EXPECT_EQ(box->defaultButton(), DestructiveConfirmation::cancelButton(box));
        EXPECT_EQ(box->focusWidget(), DestructiveConfirmation::cancelButton(box));
        answer(box);
        EXPECT_TRUE(test::spinUntil([&] { return box.isNull(); }, 2s));
        EXPECT_EQ(confirmed, 0);
        EXPECT_EQ(cancelled, 1);
    }

    int confirmed = 0;
    QPointer<QMessageBox> box = DestructiveConfirmation::open(&parent, QStringLiteral("Supprimer ?"), QString(),
                                                              QStringLiteral("Supprimer"), [&] { ++confirmed; });
    // A click on the button itself counts at once, with no wait for takesKeys, which concerns the
    // keyboard. No cancel callback is given here, so that argument may be left out.
    DestructiveConfirmation::confirmButton(box)->click();
    EXPECT_TRUE(test::spinUntil([&] { return box.isNull(); }, 2s));
    EXPECT_EQ(confirmed, 1);
}

TEST(DestructiveConfirmationTest, KeysTypedBeforeItCanBeReadAndTheArrowsNeverAnswerIt)
{
    QWidget parent;
    parent.show();
    int confirmed = 0, cancelled = 0;
    QPointer<QMessageBox> box = DestructiveConfirmation::open(
        &parent, QStringLiteral("Supprimer 2 notes ?"), QStringLiteral("La suppression se propage."),
        QStringLiteral("Supprimer"), [&] { ++confirmed; }, [&] { ++cancelled; });
    // Visible and active is earlier than ready for keys; the loop below runs in the time between
    // the two.
    ASSERT_TRUE(test::spinUntil([&] { return box->isVisible() && box->isActiveWindow(); }, 2s));
    // Typed ahead: the Tab that would reach "Supprimer" and the Return, Space or Escape after it.
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        // Checked again for each key, since a key sent after the delay had passed would prove
        // nothing about typing ahead.
        EXPECT_FALSE(DestructiveConfirmation::takesKeys(box));
        pressInBox(box, key);
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->focusWidget(), DestructiveConfirmation::cancelButton(box));
    }
    // Lets the event loop run, so that an answer merely postponed by one of those keys would show
    // up in the counters.
    test::spinFor(100ms);
    EXPECT_EQ(confirmed + cancelled, 0);

    ASSERT_TRUE(test::spinUntil([&] { return DestructiveConfirmation::takesKeys(box); }, 3s));
    // Arrows normally move the focus between the buttons of a dialog. Here it must stay on the
    // cancel button, or the Return sent next could remove something.
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up}) {
        pressInBox(box, key);
        EXPECT_EQ(box->focusWidget(), DestructiveConfirmation::cancelButton(box)) << key;
    }
    pressInBox(box, Qt::Key_Return);
    EXPECT_TRUE(test::spinUntil([&] { return box.isNull(); }, 2s));
    EXPECT_EQ(confirmed, 0);
    EXPECT_EQ(cancelled, 1);

    // Once it can be read, the keyboard still reaches the destructive button on purpose.
    box = DestructiveConfirmation::open(
        &parent, QStringLiteral("Supprimer ?"), QString(), QStringLiteral("Supprimer"), [&] { ++confirmed; },
        [&] { ++cancelled; });
    ASSERT_TRUE(test::spinUntil([&] { return DestructiveConfirmation::takesKeys(box); }, 3s));
    // One Tab goes from the cancel button to the destructive one, and Space then presses it. The
    // counters carry over from the first box, so confirmed goes from 0 to 1 here.
    pressInBox(box, Qt::Key_Tab);
    ASSERT_EQ(box->focusWidget(), DestructiveConfirmation::confirmButton(box));
    pressInBox(box, Qt::Key_Space);
    EXPECT_TRUE(test::spinUntil([&] { return box.isNull(); }, 2s));
    EXPECT_EQ(confirmed, 1);
}

TEST(DestructiveConfirmationTest, AShortMessageStillLeavesTheTitleBarRoomForTheQuestion)
{
    QWidget parent;
    parent.resize(800, 600);
    parent.show();
    const QString title = QStringLiteral("Supprimer définitivement ce prompt ?");
    bool confirmed = false;
    QMessageBox* box = DestructiveConfirmation::open(&parent, title, QStringLiteral("Irréversible."),
                                                     QStringLiteral("Supprimer"), [&] { confirmed = true; });
    test::spinFor(50ms);
    // Measured in the font registered for MDI title bars, or the application font if there is
    // none. The message is kept short so that its own width cannot make the box wide enough; the
    // title must do so, with 100 pixels to spare.
    const int titleWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(title);
    EXPECT_GE(box->width(), titleWidth + 100);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Annuler")) << "Return keeps the data";
    box->reject();
    test::spinFor(20ms);
    EXPECT_FALSE(confirmed);
}

} // namespace tirn
