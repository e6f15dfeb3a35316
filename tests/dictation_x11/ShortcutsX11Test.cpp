// Against the session's real X server: key grabs pressed through xdotool (XTEST).
#include "base/DebugLog.h"
#include "dictation/AppModeTriggers.h"
#include "dictation/DictationControls.h"
#include "dictation/DictationShortcuts.h"
#include "dictation/PrimaryShortcutHandler.h"
#include "dictation/PrimaryShortcutMode.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "platform/GlobalShortcuts.h"
#include "platform/linux/X11KeyGrabber.h"
#include "support/Await.h"
#include "support/FakeDictationControls.h"
#include "support/FocusedTextWindow.h"
#include "support/ShortcutRig.h"
#include "support/SignalRecorder.h"
#include "support/Xdotool.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

// X11 last: its macros clash with Qt's names.
#include "support/X11Windows.h"

#include <X11/XKBlib.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Grabs are set up on the grabber's own thread; give the server a moment to hold them.
void letGrabsSettle()
{
    test::spinFor(300ms);
}

// Counts the Escape presses that reach a focused window of this process.
class EscapeCounter : public QLineEdit {
public:
    int escapes = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Escape)
            ++escapes;
        QLineEdit::keyPressEvent(e);
    }
};

// A held key repeats after 0.2 s, well inside the interruption window, for the test's length.
class FastKeyRepeat {
public:
    FastKeyRepeat()
    {
        XkbGetAutoRepeatRate(test::x11Display(), XkbUseCoreKbd, &m_delay, &m_interval);
        XkbSetAutoRepeatRate(test::x11Display(), XkbUseCoreKbd, 200, 30);
        XSync(test::x11Display(), False);
    }
    ~FastKeyRepeat()
    {
        XkbSetAutoRepeatRate(test::x11Display(), XkbUseCoreKbd, m_delay, m_interval);
        XSync(test::x11Display(), False);
    }

private:
    unsigned int m_delay = 660;
    unsigned int m_interval = 40;
};

} // namespace

TEST(ShortcutsX11Test, GrabbedCombinationGivesOnePressAndOneRelease)
{
    X11KeyGrabber grabber;
    test::SignalRecorder pressed(static_cast<KeyGrabber*>(&grabber), &KeyGrabber::pressed);
    test::SignalRecorder released(static_cast<KeyGrabber*>(&grabber), &KeyGrabber::released);
    test::SignalRecorder failed(static_cast<KeyGrabber*>(&grabber), &KeyGrabber::grabFailed);
    grabber.grab(QStringLiteral("toggleDictation"), *KeyCombination::fromString(QStringLiteral("Super+Alt+D")));
    letGrabsSettle();
    ASSERT_EQ(failed.count(), 0);

    ASSERT_TRUE(test::xdotool({QStringLiteral("keydown"), QStringLiteral("super+alt+d")}));
    ASSERT_TRUE(test::spinUntil([&] { return pressed.count() == 1; }, 5s));
    // Held past the keyboard's repeat delay: still one press, no release.
    test::spinFor(900ms);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(released.count(), 0);
    ASSERT_TRUE(test::xdotool({QStringLiteral("keyup"), QStringLiteral("super+alt+d")}));
    ASSERT_TRUE(test::spinUntil([&] { return released.count() == 1; }, 5s));
    EXPECT_EQ(pressed.calls.first().at(0).toString(), QStringLiteral("toggleDictation"));
    EXPECT_EQ(released.calls.first().at(0).toString(), QStringLiteral("toggleDictation"));

    // With Caps Lock on, the same combination still fires.
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")}));
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("super+alt+d")}));
    const bool withCapsLock = test::spinUntil([&] { return pressed.count() == 2 && released.count() == 2; }, 5s);
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")}));
    EXPECT_TRUE(withCapsLock);

    // Ungrabbed: nothing more.
    grabber.ungrab(QStringLiteral("toggleDictation"));
    letGrabsSettle();
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("super+alt+d")}));
    test::spinFor(300ms);
    EXPECT_EQ(pressed.count(), 2);
}

// A press that began before the grab (during the launch, before the program got that far) and
// is still held when the key is first grabbed is told as a press, and its release once the key is
// up; a later grab of the same name (the user changing the combination) tells nothing of keys
// held then.
TEST(ShortcutsX11Test, ACombinationHeldWhenFirstGrabbedIsOnePressAndOneRelease)
{
    X11KeyGrabber grabber;
    test::SignalRecorder pressed(static_cast<KeyGrabber*>(&grabber), &KeyGrabber::pressed);
    test::SignalRecorder released(static_cast<KeyGrabber*>(&grabber), &KeyGrabber::released);
    const auto combination = *KeyCombination::fromString(QStringLiteral("Super+Alt+D"));
    ASSERT_TRUE(test::xdotool({QStringLiteral("keydown"), QStringLiteral("super+alt+d")}));
    grabber.grab(QStringLiteral("toggleDictation"), combination);
    // Grabbed again as the shortcut gets its release's handler: still the one press.
    grabber.grab(QStringLiteral("toggleDictation"), combination);
    ASSERT_TRUE(test::spinUntil([&] { return pressed.count() == 1; }, 5s));
    test::spinFor(300ms);
    EXPECT_EQ(released.count(), 0) << "still held";
    ASSERT_TRUE(test::xdotool({QStringLiteral("keyup"), QStringLiteral("super+alt+d")}));
    ASSERT_TRUE(test::spinUntil([&] { return released.count() == 1; }, 5s));
    EXPECT_EQ(pressed.calls.first().at(0).toString(), QStringLiteral("toggleDictation"));

    // Held with other modifiers, or under a grab made again: nothing.
    ASSERT_TRUE(test::xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+F8")}));
    grabber.grab(QStringLiteral("other"), *KeyCombination::fromString(QStringLiteral("Super+Alt+F8")));
    ASSERT_TRUE(test::xdotool({QStringLiteral("keydown"), QStringLiteral("super+alt+d")}));
    grabber.grab(QStringLiteral("toggleDictation"), combination);
    letGrabsSettle();
    ASSERT_TRUE(test::xdotool({QStringLiteral("keyup"), QStringLiteral("super+alt+d+ctrl+F8")}));
    test::spinFor(200ms);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(released.count(), 1);

    // The grab works as usual afterwards.
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("super+alt+d")}));
    ASSERT_TRUE(test::spinUntil([&] { return pressed.count() == 2 && released.count() == 2; }, 5s));
}

TEST(ShortcutsX11Test, ACombinationAnotherProgramHoldsIsReportedTaken)
{
    X11KeyGrabber otherProgram; // a connection of its own, as another program has
    const auto combination = *KeyCombination::fromString(QStringLiteral("Super+Alt+F7"));
    otherProgram.grab(QStringLiteral("theirs"), combination);
    letGrabsSettle();

    X11KeyGrabber grabber;
    GlobalShortcuts shortcuts(grabber);
    test::SignalRecorder unavailable(static_cast<GlobalShortcuts*>(&shortcuts), &GlobalShortcuts::shortcutUnavailable);
    shortcuts.declare(QStringLiteral("toggleDictation"), combination);
    shortcuts.onKeyDown(QStringLiteral("toggleDictation"), [] {});
    ASSERT_TRUE(test::spinUntil([&] { return unavailable.count() == 1; }, 5s));
    EXPECT_EQ(unavailable.calls.first().at(1).toString(),
              QStringLiteral("Le raccourci « Super+Alt+F7 » est déjà pris par un autre programme. "
                             "Choisis-en un autre dans les réglages."));

    // Once the other program lets it go, choosing it again works.
    otherProgram.ungrab(QStringLiteral("theirs"));
    letGrabsSettle();
    test::SignalRecorder downs(static_cast<KeyGrabber*>(&grabber), &KeyGrabber::pressed);
    shortcuts.setCombination(QStringLiteral("toggleDictation"), combination);
    letGrabsSettle();
    EXPECT_EQ(unavailable.count(), 1);
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("super+alt+F7")}));
    EXPECT_TRUE(test::spinUntil([&] { return downs.count() == 1; }, 5s));
}

TEST(ShortcutsX11Test, EscapeIsSeenOnlyWhileWatchedAndStillReachesTheFocusedWindow)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new EscapeCounter;
    layout->addWidget(edit);
    window.show();
    window.activateWindow();
    edit->setFocus();
    ASSERT_TRUE(test::spinUntil([&] { return window.isActiveWindow() && edit->hasFocus(); }, 5s));

    X11KeyGrabber grabber;
    test::SignalRecorder escapes(static_cast<KeyGrabber*>(&grabber), &KeyGrabber::escapePressed);
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(test::spinUntil([&] { return edit->escapes == 1; }, 5s));
    EXPECT_EQ(escapes.count(), 0);

    grabber.setEscapeWatched(true);
    letGrabsSettle();
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(test::spinUntil([&] { return escapes.count() == 1; }, 5s));
    EXPECT_TRUE(test::spinUntil([&] { return edit->escapes == 2; }, 5s));

    grabber.setEscapeWatched(false);
    letGrabsSettle();
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(test::spinUntil([&] { return edit->escapes == 3; }, 5s));
    EXPECT_EQ(escapes.count(), 1);
}

TEST(ShortcutsX11Test, PushToTalkAndTheInterruptionWindowThroughRealKeys)
{
    test::ShortcutRig rig;
    ASSERT_TRUE(rig.container);
    auto& controller = rig.controller;
    auto& handler = rig.handler;
    controller.startDelay = 150ms;
    primary_shortcut_mode::save(PrimaryShortcutMode::pushToTalk);
    letGrabsSettle();

    // A short press: the release comes before the start has finished, and still stops it.
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("super+alt+d")}));
    ASSERT_TRUE(test::spinUntil([&] { return controller.journal.size() == 2; }, 5s));
    EXPECT_EQ(controller.journal, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));

    // Another key pressed while the shortcut is held, within its first second, cancels.
    controller.journal.clear();
    controller.currentState = RecordingState::idle;
    test::spinFor(600ms); // past the cooldown
    ASSERT_TRUE(test::xdotool({QStringLiteral("keydown"), QStringLiteral("super+alt+d")}));
    ASSERT_TRUE(test::spinUntil([&] { return handler.interruptionArmed(); }, 5s));
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("x")}));
    const bool cancelled = test::spinUntil([&] { return controller.journal.contains(QStringLiteral("cancel")); }, 5s);
    ASSERT_TRUE(test::xdotool({QStringLiteral("keyup"), QStringLiteral("super+alt+d")}));
    EXPECT_TRUE(cancelled);
    test::spinFor(300ms);
    EXPECT_EQ(controller.journal, (QStringList{QStringLiteral("start"), QStringLiteral("cancel")}));
    debuglog_testing::flush();
    EXPECT_TRUE(
        readDebugLog().contains(QStringLiteral("APP raccourci : autre touche pendant le maintien → départ annulé")));
}

// Users often let go of Super and Alt a moment before the letter, which then repeats on its own.
TEST(ShortcutsX11Test, TheHeldShortcutRepeatingWithoutItsModifiersIsNoOtherKey)
{
    FastKeyRepeat repeat;
    // The server really repeats a held key at that pace.
    test::FocusedTextWindow focused;
    ASSERT_TRUE(focused.show());
    ASSERT_TRUE(test::xdotool({QStringLiteral("keydown"), QStringLiteral("x")}));
    test::spinFor(500ms);
    ASSERT_TRUE(test::xdotool({QStringLiteral("keyup"), QStringLiteral("x")}));
    ASSERT_TRUE(test::spinUntil([&] { return focused.edit->text().size() >= 3; }, 5s))
        << focused.edit->text().toStdString();

    test::ShortcutRig rig;
    ASSERT_TRUE(rig.container);
    auto& controller = rig.controller;
    auto& handler = rig.handler;
    test::SignalRecorder others(static_cast<KeyGrabber*>(&rig.grabber), &KeyGrabber::otherKeyPressed);
    letGrabsSettle();

    for (const PrimaryShortcutMode mode : {PrimaryShortcutMode::pushToTalk, PrimaryShortcutMode::hybrid}) {
        SCOPED_TRACE(primary_shortcut_mode::rawValue(mode).toStdString());
        primary_shortcut_mode::save(mode);
        controller.journal.clear();
        controller.currentState = RecordingState::idle;
        test::spinFor(600ms); // past the cooldown
        ASSERT_TRUE(test::xdotool({QStringLiteral("keydown"), QStringLiteral("super+alt+d")}));
        ASSERT_TRUE(test::spinUntil([&] { return handler.interruptionArmed(); }, 5s));
        ASSERT_TRUE(test::xdotool({QStringLiteral("keyup"), QStringLiteral("super+alt")}));
        test::spinFor(600ms);
        ASSERT_TRUE(test::xdotool({QStringLiteral("keyup"), QStringLiteral("d")}));
        ASSERT_TRUE(test::spinUntil([&] { return controller.journal.size() == 2; }, 5s));
        test::spinFor(200ms);
        EXPECT_EQ(controller.journal, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
        EXPECT_EQ(others.count(), 0);
    }
}

// Right after a launch the program is busy (a model download attempt, a recogniser warm-up):
// the release of a tap is read long after the press, and must still count as a tap.
TEST(ShortcutsX11Test, AHybridTapReadLateByABusyProgramStartsAndKeepsRecording)
{
    test::ShortcutRig rig;
    ASSERT_TRUE(rig.container);
    auto& controller = rig.controller;
    primary_shortcut_mode::save(PrimaryShortcutMode::hybrid);
    letGrabsSettle();
    struct Case {
        const char* what;
        std::chrono::milliseconds busyAfterPress;
        std::optional<std::chrono::milliseconds> heldFor; // none: a plain tap
        QStringList journal;
    } cases[] = {
        {"a tap while the program is busy", 800ms, std::nullopt, {QStringLiteral("start")}},
        {"a real hold", 0ms, 800ms, {QStringLiteral("start"), QStringLiteral("stop")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controller.journal.clear();
        controller.currentState = RecordingState::idle;
        test::spinFor(600ms); // past the cooldown
        const QMetaObject::Connection busy = QObject::connect(&rig.grabber, &KeyGrabber::pressed, &rig.handler, [&c] {
            QThread::msleep(static_cast<unsigned long>(c.busyAfterPress.count()));
        });
        if (c.heldFor) {
            ASSERT_TRUE(test::xdotool({QStringLiteral("keydown"), QStringLiteral("super+alt+d")}));
            test::spinFor(*c.heldFor);
            ASSERT_TRUE(test::xdotool({QStringLiteral("keyup"), QStringLiteral("d")}));
            ASSERT_TRUE(test::xdotool({QStringLiteral("keyup"), QStringLiteral("super+alt")}));
        } else {
            ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("super+alt+d")}));
        }
        ASSERT_TRUE(test::spinUntil([&] { return !controller.journal.isEmpty(); }, 5s));
        test::spinFor(1200ms);
        QObject::disconnect(busy);
        EXPECT_EQ(controller.journal, c.journal);
    }
    primary_shortcut_mode::save(PrimaryShortcutMode::toggle);
}

// After a launch the microphone may take seconds to open: the press made meanwhile is the
// stop of the dictation the first press started, never a second start.
TEST(ShortcutsX11Test, APressWhileTheFirstStartOpensTheMicrophoneStopsThatDictation)
{
    test::ShortcutRig rig;
    ASSERT_TRUE(rig.container);
    auto& controller = rig.controller;
    controller.startDelay = 1500ms;
    for (const PrimaryShortcutMode mode : {PrimaryShortcutMode::toggle, PrimaryShortcutMode::hybrid}) {
        SCOPED_TRACE(primary_shortcut_mode::rawValue(mode).toStdString());
        primary_shortcut_mode::save(mode);
        controller.journal.clear();
        controller.currentState = RecordingState::idle;
        letGrabsSettle();
        test::spinFor(600ms); // past the cooldown
        ASSERT_TRUE(test::xdotoolKey(QStringLiteral("super+alt+d")));
        ASSERT_TRUE(test::spinUntil([&] { return !controller.journal.isEmpty(); }, 5s));
        test::spinFor(700ms); // past the cooldown, the microphone still opening
        ASSERT_EQ(controller.currentState, RecordingState::idle);
        ASSERT_TRUE(test::xdotoolKey(QStringLiteral("super+alt+d")));
        ASSERT_TRUE(test::spinUntil([&] { return controller.journal.size() >= 2; }, 5s));
        test::spinFor(300ms);
        EXPECT_EQ(controller.journal, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
        EXPECT_EQ(controller.currentState, RecordingState::finished);
    }
    primary_shortcut_mode::save(PrimaryShortcutMode::toggle);
}

} // namespace tirn
