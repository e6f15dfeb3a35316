// A mode's own global shortcut, recorded in the power-mode editor, on the session's real X
// server: pressed with xdotool, and given back to other programs when cleared or when the
// mode is deleted.
#include "base/SettingsSuite.h"
#include "dictation/DictationShortcuts.h"
#include "model/TranscriptionMode.h"
#include "platform/null/NullFrontmostApplication.h"
#include "support/Await.h"
#include "support/ShortcutRig.h"
#include "support/Xdotool.h"
#include "ui/common/ShortcutRecorder.h"
#include "ui/modes/ModesView.h"
#include "ui/modes/PowerModeEditor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

const QString kChord = QStringLiteral("Super+Alt+F8");

// Grabs are set up on the grabber's own thread; give the server a moment to hold them.
void letGrabsSettle()
{
    test::spinFor(300ms);
}

// Another program on the same display that wants the same chord.
struct OtherProgram {
    X11KeyGrabber grabber;
    int failures = 0;
    int presses = 0;

    OtherProgram()
    {
        QObject::connect(&grabber, &KeyGrabber::grabFailed, [this] { ++failures; });
        QObject::connect(&grabber, &KeyGrabber::pressed, [this] { ++presses; });
    }

    // Whether the chord is ours now: the grab holds and a press reaches us.
    bool takes()
    {
        failures = 0;
        presses = 0;
        grabber.grab(QStringLiteral("theirs"), *KeyCombination::fromString(kChord));
        letGrabsSettle();
        if (failures > 0)
            return false;
        test::xdotool({QStringLiteral("key"), QStringLiteral("super+alt+F8")});
        const bool pressed = test::spinUntil([&] { return presses > 0; }, 3s);
        grabber.ungrab(QStringLiteral("theirs"));
        letGrabsSettle();
        return pressed;
    }
};

void record(ShortcutRecorder& recorder)
{
    recorder.startRecording();
    QKeyEvent event(QEvent::KeyPress, Qt::Key_F8, Qt::MetaModifier | Qt::AltModifier);
    QApplication::sendEvent(&recorder, &event);
}

} // namespace

TEST(PowerModeShortcutX11Test, ARecordedChordStartsItsModeAndIsGivenBackWhenClearedOrDeleted)
{
    test::ShortcutRig rig;
    ASSERT_TRUE(rig.container);
    ModelContext& context = rig.container->mainContext();
    auto mode = std::make_shared<TranscriptionMode>(QStringLiteral("Courriel"));
    context.insert(mode);
    ASSERT_TRUE(context.save().has_value());
    NullFrontmostApplication frontmost;
    AppModeTriggers triggers(frontmost);

    {
        PowerModeEditor editor(mode,
                               {context, triggers, SpeechModelChoice::shared(), rig.shortcuts, &rig.macShortcuts});
        ShortcutRecorder& recorder = *editor.shortcutRecorder();
        record(recorder);
        ASSERT_FALSE(recorder.isRecording());
        EXPECT_EQ(recorder.shownText(), kChord);
        letGrabsSettle();

        // At once, without reopening the sheet: the mode is chosen and a dictation starts.
        ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("super+alt+F8")}));
        ASSERT_TRUE(test::spinUntil([&] { return rig.controller.journal.contains(QStringLiteral("start")); }, 5s));
        EXPECT_EQ(rig.controller.journal, (QStringList{QStringLiteral("select:Courriel"), QStringLiteral("start")}));
        EXPECT_EQ(rig.controller.selectedModeID, mode->id);
        ASSERT_TRUE(test::spinUntil([&] { return rig.controller.currentState == RecordingState::recording; }, 5s));
        // The general shortcut stops what the mode's started.
        ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("super+alt+d")}));
        ASSERT_TRUE(test::spinUntil([&] { return rig.controller.journal.contains(QStringLiteral("stop")); }, 5s));

        OtherProgram other;
        EXPECT_FALSE(other.takes()) << "held by the mode's shortcut";
        recorder.clearButton()->click();
        EXPECT_EQ(SettingsSuite::standard().string(
                      GlobalShortcuts::settingsKey(DictationShortcuts::modeShortcutName(mode->id))),
                  QString());
        letGrabsSettle();
        EXPECT_TRUE(other.takes()) << "cleared: another program may have it";

        record(recorder);
        letGrabsSettle();
        EXPECT_FALSE(other.takes());
    }

    // Deleting the mode on the modes page gives the key back for this run; the stored chord stays.
    ModesView page({&context, triggers, SpeechModelChoice::shared(), nullptr, &rig.macShortcuts});
    page.select(mode->id);
    page.deleteMode();
    letGrabsSettle();
    EXPECT_FALSE(rig.macShortcuts.isModeShortcutRegistered(mode->id));
    EXPECT_EQ(
        SettingsSuite::standard().string(GlobalShortcuts::settingsKey(DictationShortcuts::modeShortcutName(mode->id))),
        kChord);
    rig.controller.journal.clear();
    OtherProgram other;
    EXPECT_TRUE(other.takes());
    EXPECT_TRUE(rig.controller.journal.isEmpty());
}

} // namespace tirn
