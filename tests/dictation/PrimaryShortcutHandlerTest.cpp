/*
 * Drives the dictation shortcuts against fakes: key events enter through the handler or the null
 * grabber, a hand-moved clock says how long a key was held, and the fake controller's journal
 * records what came out, such as start, stop, cancel, busy or a mode selection. The handler works
 * partly through tasks on the event loop, so a test spins the loop before it reads the journal,
 * unless it checks what must happen at once. The first fixture wires one handler to one clock and
 * one controller; the second adds a model container and the layer that binds named shortcuts to
 * that same handler. The mode is read from shared settings, so a test that depends on it saves it
 * before the first press.
 */
#include "dictation/PrimaryShortcutHandler.h"

#include "base/DebugLog.h"
#include "base/SettingsSuite.h"
#include "dictation/AppModeTriggers.h"
#include "dictation/DictationShortcuts.h"
#include "dictation/PrimaryShortcutMode.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "platform/GlobalShortcuts.h"
#include "platform/null/NullFrontmostApplication.h"
#include "platform/null/NullKeyGrabber.h"
#include "support/Await.h"
#include "support/FakeDictationControls.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Used both to count the log line and to assert its absence, so the two checks cannot drift apart.
const QString kInterruptionLine = QStringLiteral("APP raccourci : autre touche pendant le maintien → départ annulé");

// A handler with everything it depends on, built anew for each test, so no held key, cooldown or
// journal entry passes from one test to the next.
class PrimaryShortcutHandlerTest : public ::testing::Test {
protected:
    // The handler is constructed without a controller and receives it here, so these tests begin
    // in the normal running state. The time before any controller exists is covered by the launch
    // test at the end.
    void SetUp() override
    {
        handler.setDictation(&controller);
        clock = 100.0;
    }

    // Lets the handler's tasks and the fake controller's start run out.
    void settle() { test::spinFor(80ms); }
    // Moves only the time the handler reads. Timers and the event loop keep running on real time,
    // so the two are independent: advance(0.6) makes a 0.6 s hold without waiting, while settle()
    // spends 80 real milliseconds and moves this clock by nothing.
    void advance(double seconds) { clock += seconds; }
    QStringList journal() const { return controller.journal; }

    double clock = 100.0;
    NullFrontmostApplication frontmost;
    AppModeTriggers triggers{frontmost};
    NullKeyGrabber grabber;
    test::FakeDictationControls controller;
    // Declared last because it is built from the members above, and so is destroyed before them.
    // The lambda reads the member through this, so each advance() shows at the handler's next
    // reading.
    PrimaryShortcutHandler handler{triggers, grabber, [this] { return clock; }};
};

} // namespace

// The first expectation needs settings that hold no mode yet. After that, the test shows that only
// an exact stored value is recognised and that other content falls back to toggle.
TEST(PrimaryShortcutModeTest, StoredValuesLabelsAndFallback)
{
    EXPECT_EQ(primary_shortcut_mode::current(), PrimaryShortcutMode::toggle);
    primary_shortcut_mode::save(PrimaryShortcutMode::hybrid);
    EXPECT_EQ(SettingsSuite::standard().string(QStringLiteral("tirn.mac.primaryShortcutMode")),
              QStringLiteral("hybrid"));
    EXPECT_EQ(primary_shortcut_mode::current(), PrimaryShortcutMode::hybrid);
    // The comparison is case-sensitive: "Hybrid" is not "hybrid", so it falls back like an unknown
    // word.
    SettingsSuite::standard().setString(QStringLiteral("tirn.mac.primaryShortcutMode"), QStringLiteral("Hybrid"));
    EXPECT_EQ(primary_shortcut_mode::current(), PrimaryShortcutMode::toggle);
    // A number under the key is not taken as a position in the list of modes.
    SettingsSuite::standard().setInteger(QStringLiteral("tirn.mac.primaryShortcutMode"), 2);
    EXPECT_EQ(primary_shortcut_mode::current(), PrimaryShortcutMode::toggle);
    EXPECT_EQ(primary_shortcut_mode::label(PrimaryShortcutMode::pushToTalk),
              QStringLiteral("Appuyer-pour-parler (maintenir)"));
    // Pins the order of the list as well as the stored word: moving pushToTalk away from index 1
    // fails here.
    EXPECT_EQ(primary_shortcut_mode::rawValue(primary_shortcut_mode::allCases()[1]), QStringLiteral("pushToTalk"));
}

TEST_F(PrimaryShortcutHandlerTest, PushToTalkShortPressStartsThenStops)
{
    primary_shortcut_mode::save(PrimaryShortcutMode::pushToTalk);
    controller.startDelay = 150ms; // the release comes while the microphone is still opening
    handler.keyDown();
    advance(0.1);
    handler.keyUp();
    // The release is made while the start still has 150 real milliseconds to go, so the stop must
    // be remembered and carried out after it. Waiting for two entries is needed because settle()
    // lasts 80 ms, less than the start delay.
    ASSERT_TRUE(test::spinUntil([&] { return journal().size() == 2; }, 3s));
    EXPECT_EQ(journal(), (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));

    // A release does nothing while nothing records, and a press while recording stops nothing.
    controller.journal.clear();
    advance(1);
    handler.keyUp();
    settle();
    // Set by hand, so this is a recording that the shortcut did not start; the press must leave it
    // running.
    controller.currentState = RecordingState::recording;
    handler.keyDown();
    settle();
    EXPECT_TRUE(journal().isEmpty());
}

TEST_F(PrimaryShortcutHandlerTest, HybridTapKeepsRecordingAndHoldStopsOnRelease)
{
    primary_shortcut_mode::save(PrimaryShortcutMode::hybrid);
    handler.keyDown();
    settle();
    // 0.3 s counts as a tap and the 0.6 s further down as a hold, so the limit between the two
    // lies somewhere in that range.
    advance(0.3);
    handler.keyUp();
    settle();
    EXPECT_EQ(journal(), QStringList{QStringLiteral("start")});
    EXPECT_EQ(controller.state(), RecordingState::recording);
    // The next press stops it.
    advance(2);
    handler.keyDown();
    settle();
    EXPECT_EQ(journal(), (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
    // This release belongs to the press that stopped the recording. The handler has to see it
    // before the next key-down, which would otherwise look like key repeat.
    advance(0.1);
    handler.keyUp();

    controller.journal.clear();
    advance(2);
    handler.keyDown();
    // Lets the recording really begin before the clock moves, so the release below ends a running
    // recording and not a pending start.
    settle();
    advance(0.6);
    handler.keyUp();
    settle();
    EXPECT_EQ(journal(), (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
}

TEST_F(PrimaryShortcutHandlerTest, ToggleRepeatCooldownAndBusyRefusals)
{
    // Key repeat yields one action; the release does nothing.
    handler.keyDown();
    handler.keyDown();
    settle();
    handler.keyUp();
    settle();
    EXPECT_EQ(journal(), QStringList{QStringLiteral("start")});
    // Only 0.2 s after the accepted start, yet the press is obeyed: the controller is recording,
    // so it is a stop, and the 0.5 s refusal tested next concerns presses made while idle.
    advance(0.2);
    handler.keyDown();
    handler.keyUp();
    settle();
    EXPECT_EQ(journal(), (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));

    // A start that did not take leaves the controller idle: a new press within 0.5 s of it is
    // refused, a later one is accepted.
    controller.journal.clear();
    // The fake still writes "start" in its journal but stays idle, so the entries count attempts,
    // not recordings.
    controller.refuseStarts = true;
    advance(5);
    handler.keyDown();
    handler.keyUp();
    settle();
    advance(0.3);
    handler.keyDown();
    handler.keyUp();
    settle();
    EXPECT_EQ(journal(), QStringList{QStringLiteral("start")});
    // The delay runs from the last accepted press, not from the refused one. Taking the first
    // press as 0, the second at 0.3 s is refused; the third at 0.6 s is accepted although it comes
    // only 0.3 s after the refusal.
    advance(0.3);
    handler.keyDown();
    handler.keyUp();
    settle();
    EXPECT_EQ(journal(), (QStringList{QStringLiteral("start"), QStringLiteral("start")}));

    // While an earlier dictation is still being finished nothing starts or stops, whatever the
    // mode, but each press (the shortcut's, push-to-talk's) is answered as refused, at once.
    controller.journal.clear();
    for (const auto mode : primary_shortcut_mode::allCases()) {
        primary_shortcut_mode::save(mode);
        for (const auto busy : {RecordingState::preparing, RecordingState::transcribing, RecordingState::enhancing}) {
            controller.currentState = busy;
            // Moves well past the 0.5 s delay, so the refusal recorded here comes from the busy
            // state and not from the cooldown.
            advance(5);
            handler.keyDown();
            // Longer than the 0.6 s hold that stops a recording in hybrid mode, so the release is
            // tried as a hold there too.
            advance(1);
            handler.keyUp();
            handler.pushToTalkDown();
            handler.pushToTalkUp();
        }
    }
    // 3 modes × 3 busy states × 2 presses make 18 entries, and the releases add none. The journal
    // is read before the loop turns, to show the answer is immediate, then again after settle(),
    // to show no task was left to add more.
    EXPECT_EQ(journal(), QStringList(3 * 3 * 2, QStringLiteral("busy")));
    settle();
    EXPECT_EQ(journal(), QStringList(3 * 3 * 2, QStringLiteral("busy")));

    // Without a controller, nothing either.
    controller.journal.clear();
    controller.currentState = RecordingState::idle;
    handler.setDictation(nullptr);
    advance(5);
    handler.keyDown();
    handler.keyUp();
    settle();
    EXPECT_TRUE(journal().isEmpty());
}

TEST_F(PrimaryShortcutHandlerTest, SecondaryPushToTalkWorksWhateverThePrimaryMode)
{
    primary_shortcut_mode::save(PrimaryShortcutMode::toggle);
    handler.pushToTalkDown();
    // A repeated key-down, which must not add a second start.
    handler.pushToTalkDown();
    advance(0.1);
    // No loop turn separates press from release, so the stop must not overtake the start or get
    // lost.
    handler.pushToTalkUp();
    ASSERT_TRUE(test::spinUntil([&] { return journal().size() == 2; }, 3s));
    EXPECT_EQ(journal(), (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));

    // Its release also stops a recording started another way.
    controller.journal.clear();
    controller.currentState = RecordingState::recording;
    // No key-down precedes this release: what counts is that the controller records, not who
    // started it.
    handler.pushToTalkUp();
    settle();
    EXPECT_EQ(journal(), QStringList{QStringLiteral("stop")});
}

TEST_F(PrimaryShortcutHandlerTest, AnotherKeyWhileHeldInTheFirstSecondCancels)
{
    debugLog(QStringLiteral("début"));
    handler.keyDown();
    // The watch is on as soon as keyDown() returns, before the start's task has had a loop turn. A
    // key pressed in that gap would otherwise go unseen.
    EXPECT_TRUE(grabber.keyPressWatch());
    advance(0.4);
    // Comes at 0.4 s, inside the one-second window, and before the loop has turned. The start is
    // still journalled first and the cancel follows it, so the cancel never runs ahead of what it
    // undoes.
    grabber.pressOtherKey();
    ASSERT_TRUE(test::spinUntil([&] { return journal().size() == 2; }, 3s));
    EXPECT_EQ(journal(), (QStringList{QStringLiteral("start"), QStringLiteral("cancel")}));
    // The interruption ends the watch itself, without waiting for the release.
    EXPECT_FALSE(grabber.keyPressWatch());
    handler.keyUp();
    debuglog_testing::flush();
    EXPECT_EQ(readDebugLog().count(kInterruptionLine), 1);
    // Pins the category printed before the message too, which the count above does not look at.
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral("[FLOW] ") + kInterruptionLine));
}

TEST_F(PrimaryShortcutHandlerTest, OtherKeysAfterReleaseOrAfterTheWindowDoNothing)
{
    // After the release: the window is already closed.
    handler.keyDown();
    settle();
    handler.keyUp();
    EXPECT_FALSE(grabber.keyPressWatch());
    grabber.pressOtherKey();
    settle();

    // Held past the second: the first key only closes the window.
    controller.currentState = RecordingState::idle;
    // The first half left the controller recording, where a press would mean stop, hence the
    // return to idle. The 5 s take the next press past the cooldown, so it is a fresh start.
    advance(5);
    handler.keyDown();
    settle();
    // Exactly one second is already outside the window. Little real time has passed, so it is the
    // comparison with the clock that refuses the key here, not the timer that closes the window by
    // itself.
    advance(1.0);
    grabber.pressOtherKey();
    settle();
    EXPECT_FALSE(handler.interruptionArmed());
    handler.keyUp();
    EXPECT_EQ(journal(), (QStringList{QStringLiteral("start"), QStringLiteral("start")}));
    debuglog_testing::flush();
    EXPECT_FALSE(readDebugLog().contains(kInterruptionLine));
}

TEST_F(PrimaryShortcutHandlerTest, TheWindowClosesByItselfAfterItsSecond)
{
    // Shortened so the test need not wait a full second. The test clock stays still throughout, so
    // only a timer in real time can close this window.
    handler.interruptionWindow = 0.15;
    handler.keyDown();
    EXPECT_TRUE(grabber.keyPressWatch());
    ASSERT_TRUE(test::spinUntil([&] { return !grabber.keyPressWatch(); }, 2s));
    EXPECT_FALSE(handler.interruptionArmed());
    handler.keyUp();
}

TEST_F(PrimaryShortcutHandlerTest, AStartAppliesThePowerModeOfTheFrontApplication)
{
    const QUuid mode = QUuid::createUuid();
    triggers.table.insert(QStringLiteral("org.gnome.gedit"), AppModeTriggers::modeIDString(mode));
    frontmost.setFront(RunningApplication{QStringLiteral("org.gnome.gedit"), QStringLiteral("Gedit"), 77, false});
    QStringList order;
    // An unexpected id is recorded as an empty string, so applying the wrong mode fails the
    // comparison instead of passing unnoticed.
    triggers.onTrigger = [&](const QUuid& id) { order.append(id == mode ? QStringLiteral("mode") : QString()); };
    handler.keyDown();
    // Adds nothing, because the start waits for a loop turn while the mode is applied inside
    // keyDown(). Had the start run at once, the list would end as mode, start, start, since the
    // journal is appended a second time after settle().
    order.append(controller.journal);
    settle();
    order.append(controller.journal);
    EXPECT_EQ(order, (QStringList{QStringLiteral("mode"), QStringLiteral("start")}));
}

// Adds the named shortcuts to the base fixture. The grabber and handler it builds on are base
// members, so they exist before, and outlive, the two shortcut objects declared here.
class DictationShortcutsTest : public PrimaryShortcutHandlerTest {
protected:
    // The base SetUp() has to be called by hand, since this one replaces it and the handler would
    // have no controller. A failed assertion here makes GoogleTest skip the test body, so the
    // tests can use the container without checking it.
    void SetUp() override
    {
        PrimaryShortcutHandlerTest::SetUp();
        auto made = ModelStore::makeCloudContainer();
        ASSERT_TRUE(made.has_value());
        container = *made;
        controller.context = &container->mainContext();
    }

    // Saves as well as inserts, so the mode is in the store and not just pending in the context.
    // The returned object gives the test the id from which the shortcut's name is made.
    std::shared_ptr<TranscriptionMode> addMode(const QString& name)
    {
        auto mode = std::make_shared<TranscriptionMode>(name);
        container->mainContext().insert(mode);
        EXPECT_TRUE(container->mainContext().save().has_value());
        return mode;
    }

    std::shared_ptr<ModelContainer> container;
    GlobalShortcuts shortcuts{grabber};
    DictationShortcuts macShortcuts{shortcuts, handler};
    int transforms = 0;
};

TEST_F(DictationShortcutsTest, FixedShortcutsGetTheirDefaultsAndTheUsersChoice)
{
    // Created before the handlers are installed, so it is the installation itself that must find
    // the mode and declare its shortcut.
    const auto courriel = addMode(QStringLiteral("Courriel"));
    macShortcuts.installHandlers(controller, container->mainContext(), [this] { ++transforms; });
    EXPECT_EQ(grabber.grabs().value(DictationShortcuts::toggleDictation).toString(), QStringLiteral("Super+Alt+D"));
    EXPECT_EQ(grabber.grabs().value(DictationShortcuts::transformSelection).toString(), QStringLiteral("Super+Alt+T"));
    EXPECT_FALSE(grabber.grabs().contains(DictationShortcuts::pushToTalk));
    EXPECT_FALSE(grabber.grabs().contains(DictationShortcuts::modeShortcutName(courriel->id)));
    // A mode's shortcut is declared but has no default combination, so nothing is grabbed for it.
    // The name is spelled out by hand to pin its form, prefix then upper-case id without braces:
    // settings keys are made from names, and another form would lose the user's choice.
    EXPECT_TRUE(
        shortcuts.isDeclared(QStringLiteral("powerMode-") + courriel->id.toString(QUuid::WithoutBraces).toUpper()));

    // The user's choice is kept, none turns a shortcut off, and the default comes back.
    shortcuts.setCombination(DictationShortcuts::pushToTalk,
                             KeyCombination::fromString(QStringLiteral("ctrl+shift+space")));
    // The text is normalised on the way through: the modifiers gain a capital, the key name
    // "space" stays as it was, and the settings keep this normalised form.
    EXPECT_EQ(grabber.grabs().value(DictationShortcuts::pushToTalk).toString(), QStringLiteral("Ctrl+Shift+space"));
    EXPECT_EQ(SettingsSuite::standard().string(GlobalShortcuts::settingsKey(DictationShortcuts::pushToTalk)),
              QStringLiteral("Ctrl+Shift+space"));
    // An empty combination means switched off, which differs from having no choice stored: only
    // resetToDefault() brings Super+Alt+D back.
    shortcuts.setCombination(DictationShortcuts::toggleDictation, std::nullopt);
    EXPECT_FALSE(grabber.grabs().contains(DictationShortcuts::toggleDictation));
    EXPECT_FALSE(shortcuts.combination(DictationShortcuts::toggleDictation));
    shortcuts.resetToDefault(DictationShortcuts::toggleDictation);
    EXPECT_EQ(grabber.grabs().value(DictationShortcuts::toggleDictation).toString(), QStringLiteral("Super+Alt+D"));

    // Key-up of the transform shortcut runs the transform; its key-down does nothing.
    grabber.press(DictationShortcuts::transformSelection);
    EXPECT_EQ(transforms, 0);
    grabber.release(DictationShortcuts::transformSelection);
    EXPECT_EQ(transforms, 1);

    // The primary shortcut reaches the handler.
    grabber.press(DictationShortcuts::toggleDictation);
    settle();
    grabber.release(DictationShortcuts::toggleDictation);
    EXPECT_EQ(journal(), QStringList{QStringLiteral("start")});

    // Installing again adds no second set of handlers.
    macShortcuts.installHandlers(controller, container->mainContext(), [this] { ++transforms; });
    // One more release takes the count from 1 to 2; a doubled handler would have taken it to 3.
    grabber.release(DictationShortcuts::transformSelection);
    EXPECT_EQ(transforms, 2);
}

TEST_F(DictationShortcutsTest, ACombinationHeldByAnotherProgramIsReported)
{
    // Taken before the installation, so the very first attempt to grab the default fails.
    grabber.takeByOtherProgram(*KeyCombination::fromString(QStringLiteral("Super+Alt+D")));
    QList<QStringList> reports;
    // Connected before installHandlers(), because the report is emitted during that call and would
    // be missed afterwards.
    QObject::connect(&shortcuts, &GlobalShortcuts::shortcutUnavailable, [&](const QString& name, const QString& text) {
        reports.append({name, text});
    });
    macShortcuts.installHandlers(controller, container->mainContext(), [] {});
    // How many reports come is left open; only the last one is compared.
    ASSERT_GE(reports.size(), 1);
    EXPECT_EQ(reports.last().at(0), DictationShortcuts::toggleDictation);
    const QString message = shortcuts.unavailableMessage(DictationShortcuts::toggleDictation);
    EXPECT_EQ(message,
              QStringLiteral("Le raccourci « Super+Alt+D » est déjà pris par un autre programme. "
                             "Choisis-en un autre dans les réglages."));
    EXPECT_EQ(reports.last().at(1), message);
    EXPECT_TRUE(shortcuts.unavailableMessage(DictationShortcuts::transformSelection).isEmpty());

    // A combination that can be grabbed clears the message, so the settings do not keep showing an
    // old conflict.
    shortcuts.setCombination(DictationShortcuts::toggleDictation,
                             KeyCombination::fromString(QStringLiteral("Super+Alt+F9")));
    EXPECT_TRUE(shortcuts.unavailableMessage(DictationShortcuts::toggleDictation).isEmpty());
}

TEST_F(DictationShortcutsTest, EscapeCancelsOnlyWhileRecording)
{
    EXPECT_FALSE(grabber.escapeWatched());
    macShortcuts.installEscapeMonitors();
    // Installed twice on purpose: one Escape must still give one cancel, and a single removal must
    // end the watch.
    macShortcuts.installEscapeMonitors();
    EXPECT_TRUE(grabber.escapeWatched());

    // Escape is watched in this state too; the key arrives and is ignored because nothing is
    // recording.
    controller.currentState = RecordingState::transcribing;
    grabber.pressEscape();
    settle();
    EXPECT_TRUE(journal().isEmpty());
    controller.currentState = RecordingState::recording;
    grabber.pressEscape();
    settle();
    EXPECT_EQ(journal(), QStringList{QStringLiteral("cancel")});

    macShortcuts.removeEscapeMonitors();
    EXPECT_FALSE(grabber.escapeWatched());
}

TEST_F(DictationShortcutsTest, ModeShortcutSelectsItsModeAndStartsOnlyFromIdle)
{
    const auto courriel = addMode(QStringLiteral("Courriel"));
    macShortcuts.installHandlers(controller, container->mainContext(), [] {});
    const QString name = DictationShortcuts::modeShortcutName(courriel->id);

    // The mode is selected even though the start is refused, so the choice holds for a later
    // dictation.
    controller.currentState = RecordingState::transcribing;
    grabber.press(name);
    settle();
    EXPECT_EQ(journal(), (QStringList{QStringLiteral("select:Courriel"), QStringLiteral("busy")}));

    // From idle it starts, without cooldown or interruption window.
    controller.journal.clear();
    controller.currentState = RecordingState::idle;
    handler.keyDown(); // an accepted start just now
    handler.keyUp();
    settle();
    // A finished dictation accepts a start just as idle does. The clock has not moved since the
    // primary shortcut's start, so that shortcut would still be in its 0.5 s delay, which this one
    // does not share.
    controller.currentState = RecordingState::finished;
    grabber.press(name);
    settle();
    EXPECT_EQ(journal(),
              (QStringList{QStringLiteral("start"), QStringLiteral("select:Courriel"), QStringLiteral("start")}));

    // A second press while recording does not stop it.
    grabber.press(name);
    settle();
    // The selection is the last entry, so neither a stop nor a second start followed it: while
    // recording, the shortcut changes the mode and nothing else.
    EXPECT_EQ(journal().last(), QStringLiteral("select:Courriel"));
    EXPECT_EQ(controller.state(), RecordingState::recording);

    // Modes created later are registered once; a deleted mode's shortcut does nothing.
    const auto note = addMode(QStringLiteral("Note"));
    macShortcuts.registerAllModeShortcuts(container->mainContext());
    // A second registration of the same mode. One press below gives one selection, so no second
    // handler was added.
    macShortcuts.registerModeShortcut(note->id);
    controller.journal.clear();
    controller.currentState = RecordingState::transcribing;
    grabber.press(DictationShortcuts::modeShortcutName(note->id));
    settle();
    EXPECT_EQ(journal(), (QStringList{QStringLiteral("select:Note"), QStringLiteral("busy")}));
    container->mainContext().remove(note);
    ASSERT_TRUE(container->mainContext().save().has_value());
    // The shortcut is still registered, but its id no longer finds a mode, so the press ends
    // before the controller is asked for anything: not even "busy" is added.
    grabber.press(DictationShortcuts::modeShortcutName(note->id));
    settle();
    EXPECT_EQ(journal(), (QStringList{QStringLiteral("select:Note"), QStringLiteral("busy")}));
}

TEST(DictationControlsTest, PowerModeCallbackSelectsTheStoredMode)
{
    auto made = ModelStore::makeCloudContainer();
    ASSERT_TRUE(made.has_value());
    auto container = *made;
    auto mode = std::make_shared<TranscriptionMode>(QStringLiteral("Code"));
    container->mainContext().insert(mode);
    ASSERT_TRUE(container->mainContext().save().has_value());
    test::FakeDictationControls controller;
    const auto select = selectModeInController(controller, container->mainContext());
    // An id without a stored mode leaves the controller's selection as it is.
    select(QUuid::createUuid());
    EXPECT_TRUE(controller.journal.isEmpty());
    select(mode->id);
    EXPECT_EQ(controller.journal, QStringList{QStringLiteral("select:Code")});
}

} // namespace tirn

// The launch grabs the shortcut before it builds the controller: a press made meanwhile is the
// first dictation's start once the controller is given, read in the mode the user chose (a press
// already let go of in push-to-talk is its stop too). A press once a controller has been given
// and taken away (the run's end) starts nothing later.
TEST(PrimaryShortcutHandlerLaunchTest, APressBeforeTheControllerStartsOnceItIsGiven)
{
    struct Case {
        PrimaryShortcutMode mode;
        bool letGoOf;
        QStringList journal;
    };
    // The early release matters only in push-to-talk. In hybrid mode 0.1 s is a tap, which keeps
    // recording, and in toggle mode a release means nothing, so both expect a start alone.
    const QList<Case> cases{
        {PrimaryShortcutMode::toggle, true, {QStringLiteral("start")}},
        {PrimaryShortcutMode::toggle, false, {QStringLiteral("start")}},
        {PrimaryShortcutMode::hybrid, true, {QStringLiteral("start")}},
        {PrimaryShortcutMode::pushToTalk, false, {QStringLiteral("start")}},
        {PrimaryShortcutMode::pushToTalk, true, {QStringLiteral("start"), QStringLiteral("stop")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(primary_shortcut_mode::rawValue(c.mode).toStdString() + (c.letGoOf ? " let go" : " held"));
        primary_shortcut_mode::save(c.mode);
        // Everything is rebuilt for each case, since a handler that has once had a controller no
        // longer keeps an early press.
        NullFrontmostApplication frontmost;
        AppModeTriggers triggers{frontmost};
        NullKeyGrabber grabber;
        test::FakeDictationControls controller;
        double clock = 50.0;
        PrimaryShortcutHandler handler{triggers, grabber, [&clock] { return clock; }};
        handler.keyDown();
        clock += 0.1;
        if (c.letGoOf)
            handler.keyUp();
        // Gives a wrongly scheduled start time to show itself, and proves the press survives loop
        // turns while it waits.
        test::spinFor(50ms);
        EXPECT_TRUE(controller.journal.isEmpty());
        handler.setDictation(&controller);
        ASSERT_TRUE(test::spinUntil([&] { return controller.journal.size() == c.journal.size(); }, 3s))
            << controller.journal.join(QLatin1Char(' ')).toStdString();
        // The wait above ends as soon as the expected count is reached; this one leaves time for a
        // surplus entry to appear.
        test::spinFor(80ms);
        EXPECT_EQ(controller.journal, c.journal);

        // The run ends; a press then is no start for a later controller.
        handler.setDictation(nullptr);
        controller.journal.clear();
        controller.currentState = RecordingState::idle;
        // Past the cooldown, so the silence checked below cannot be put down to the 0.5 s delay.
        clock += 5;
        handler.keyDown();
        handler.keyUp();
        handler.setDictation(&controller);
        test::spinFor(80ms);
        EXPECT_TRUE(controller.journal.isEmpty()) << controller.journal.join(QLatin1Char(' ')).toStdString();
    }
}
