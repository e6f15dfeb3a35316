// The recorder of one global shortcut, fed key presses as Qt delivers them.
#include "ui/common/ShortcutRecorder.h"

#include "platform/GlobalShortcuts.h"
#include "platform/null/NullKeyGrabber.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tirn {

namespace {

// The shortcut being recorded in each test; any others are declared beside it as holders of a
// chord.
const QString kName = QStringLiteral("pushToTalk");

// Sends the event straight to the widget, so neither focus nor a shown window is needed.
// sendEvent() returns after the event is handled, which lets callers check the result on the next
// line.
void press(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&widget, &event);
}

} // namespace

// A chord needs a key that is not itself a modifier, and a letter needs modifiers with it. An
// accepted chord ends the recording and is stored; a refused one stores nothing and leaves the
// recorder waiting.
TEST(ShortcutRecorderTest, WhatAChordMayBe)
{
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<QString> recorded; // none: refused, still recording
    };
    // F13 passes with no modifier where K does not. Alt pressed with Super is refused although
    // modifiers are set, because the key itself is one.
    const std::vector<Case> cases = {
        {"a function key alone", Qt::Key_F13, Qt::NoModifier, QStringLiteral("F13")},
        {"a letter with modifiers", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("Ctrl+Shift+K")},
        {"Super and Alt with a letter", Qt::Key_D, Qt::MetaModifier | Qt::AltModifier, QStringLiteral("Super+Alt+D")},
        {"modifiers alone", Qt::Key_Alt, Qt::MetaModifier | Qt::AltModifier, std::nullopt},
        {"a letter alone", Qt::Key_K, Qt::NoModifier, std::nullopt},
    };
    for (const Case& c : cases) {
        NullKeyGrabber grabber;
        GlobalShortcuts shortcuts(grabber);
        shortcuts.declare(kName);
        shortcuts.resetToDefault(kName); // what the case before recorded
        ShortcutRecorder recorder(shortcuts, kName);
        recorder.startRecording();
        press(recorder, c.key, c.modifiers);
        EXPECT_EQ(recorder.isRecording(), !c.recorded.has_value()) << c.what;
        const auto combination = shortcuts.combination(kName);
        // Both sides become optional strings, so one comparison covers the two outcomes:
        // "Ctrl+Shift+K" for a recorded chord, and no value for a refused one.
        EXPECT_EQ(combination ? std::optional<QString>(combination->toString()) : std::nullopt, c.recorded) << c.what;
        if (c.recorded) {
            EXPECT_EQ(recorder.shownText(), *c.recorded) << c.what;
        }
    }
}

// Tells apart giving up, which keeps the old chord, from clearing, which removes it. Backspace
// clears during a recording, while the cross does so without one being started.
TEST(ShortcutRecorderTest, EscapeGivesUpAndBackspaceOrTheCrossLeaveNone)
{
    NullKeyGrabber grabber;
    GlobalShortcuts shortcuts(grabber);
    shortcuts.declare(kName, KeyCombination::fromString(QStringLiteral("Super+Alt+P")));
    ShortcutRecorder recorder(shortcuts, kName);
    EXPECT_EQ(recorder.shownText(), QStringLiteral("Super+Alt+P"));

    recorder.startRecording();
    EXPECT_EQ(recorder.shownText(), QStringLiteral("Tape le raccourci…"));
    press(recorder, Qt::Key_Escape);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(shortcuts.combination(kName)->toString(), QStringLiteral("Super+Alt+P"));

    recorder.startRecording();
    press(recorder, Qt::Key_Backspace);
    EXPECT_FALSE(recorder.isRecording());
    // Cleared means no chord at all: the declared default Super+Alt+P does not come back in its
    // place.
    EXPECT_FALSE(shortcuts.combination(kName).has_value());
    EXPECT_EQ(recorder.shownText(), QStringLiteral("Enregistrer un raccourci"));

    // Set directly on the shortcuts, not through the recorder, whose text must follow all the
    // same.
    shortcuts.setCombination(kName, KeyCombination::fromString(QStringLiteral("F14")));
    EXPECT_EQ(recorder.shownText(), QStringLiteral("F14"));
    recorder.clearButton()->click();
    EXPECT_FALSE(shortcuts.combination(kName).has_value());
}

// The chord is marked as held elsewhere before it is pressed. The explanation must be there as
// soon as the key press has been handled, and must go once Ctrl+Alt+F9 is replaced by a chord that
// is free.
TEST(ShortcutRecorderTest, AChordAnotherProgramHoldsIsExplainedUnderTheButton)
{
    NullKeyGrabber grabber;
    GlobalShortcuts shortcuts(grabber);
    shortcuts.declare(kName);
    shortcuts.onKeyDown(kName, [] {});
    ShortcutRecorder recorder(shortcuts, kName);
    grabber.takeByOtherProgram(*KeyCombination::fromString(QStringLiteral("Ctrl+Alt+F9")));
    recorder.startRecording();
    press(recorder, Qt::Key_F9, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(recorder.message(),
              QStringLiteral("Le raccourci « Ctrl+Alt+F9 » est déjà pris par un autre programme. "
                             "Choisis-en un autre dans les réglages."));
    // Another choice that works clears it.
    recorder.startRecording();
    press(recorder, Qt::Key_F10, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(recorder.message().isEmpty());
}

// A chord another of the program's shortcuts holds is refused, naming it, and not taken: both
// would be grabbed on one key, and the second grab fails.
TEST(ShortcutRecorderTest, AChordAnotherOfOurShortcutsHoldsIsRefusedNamingIt)
{
    // The holder's internal name decides how the message names it: the first two have a title of
    // their own, while a name such as "powerMode-1234" is described only as belonging to a mode.
    struct Case {
        const char* what;
        QString holder;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"the selection's", QStringLiteral("transformSelection"),
         "« Ctrl+Alt+K » est déjà le raccourci « Corriger la sélection » : choisis-en un autre."},
        {"the main one", QStringLiteral("toggleDictation"),
         "« Ctrl+Alt+K » est déjà le raccourci « Raccourci principal » : choisis-en un autre."},
        {"a mode's", QStringLiteral("powerMode-1234"),
         "« Ctrl+Alt+K » est déjà le raccourci d'un mode : choisis-en un autre."},
    };
    for (const Case& c : cases) {
        NullKeyGrabber grabber;
        GlobalShortcuts shortcuts(grabber);
        shortcuts.declare(kName, KeyCombination::fromString(QStringLiteral("F14")));
        // Each case ends with Ctrl+Alt+K recorded under kName and the holder cleared. Resetting
        // both names puts F14 and Ctrl+Alt+K back where the next case expects them.
        shortcuts.resetToDefault(kName);
        shortcuts.declare(c.holder, KeyCombination::fromString(QStringLiteral("Ctrl+Alt+K")));
        shortcuts.resetToDefault(c.holder);
        ShortcutRecorder recorder(shortcuts, kName);
        recorder.startRecording();
        press(recorder, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        // A refusal does not end the recording, which is why the second press further down needs
        // no new startRecording().
        EXPECT_TRUE(recorder.isRecording()) << c.what;
        EXPECT_EQ(recorder.message(), QString::fromUtf8(c.expected)) << c.what;
        // The same words are set as the button's accessible description, so a screen reader can
        // give the reason for the refusal too.
        EXPECT_EQ(recorder.button()->accessibleDescription(), recorder.message()) << c.what;
        // Neither side has changed: the recorder's shortcut still has F14 and the holder still has
        // its chord.
        EXPECT_EQ(shortcuts.combination(kName)->toString(), QStringLiteral("F14")) << c.what;
        EXPECT_EQ(shortcuts.combination(c.holder)->toString(), QStringLiteral("Ctrl+Alt+K")) << c.what;
        // Once the other one lets it go, the chord is taken.
        shortcuts.setCombination(c.holder, std::nullopt);
        press(recorder, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_FALSE(recorder.isRecording()) << c.what;
        EXPECT_EQ(shortcuts.combination(kName)->toString(), QStringLiteral("Ctrl+Alt+K")) << c.what;
        EXPECT_TRUE(recorder.message().isEmpty()) << c.what;
    }
}

} // namespace tirn
