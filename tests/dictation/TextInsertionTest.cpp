/*
 * Pastes, types and sends keys through TextInsertion with a fake clipboard and a fake keyboard,
 * and checks what the clipboard holds at each stage. Most paste tests take the same path: another
 * program fills the clipboard, a paste is awaited, the event loop spins past the 0.9 s restore
 * delay, and the clipboard is read again. The old content may come back only after a paste that
 * worked; after a failed or unconfirmed one the dictated text has to stay. Synthetic key-downs are
 * counted in static state shared by the whole process, so it is reset before each test that reads
 * it. The last tests drive that count alone, with computed times instead of real waits.
 */
#include "dictation/TextInsertion.h"

#include "base/DebugLog.h"
#include "platform/SyntheticKeyEvents.h"
#include "platform/null/NullClipboard.h"
#include "platform/null/NullKeyGrabber.h"
#include "support/Await.h"
#include "support/FakeKeyboardInjector.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {
// On a loaded machine the thread that reads our grabs' keys answers late.
struct SlowGrabs : NullKeyGrabber {
    // Time the check needs. When it exceeds the caller's limit, the check ends at the limit and
    // reports that it has no answer.
    std::chrono::milliseconds answersAfter{0};
    // Added to takenKeys only once the wait is over, so whoever reads the count earlier still sees
    // the keystroke as not taken.
    quint64 takenMeanwhile = 0;
    QCoro::Task<bool> readPendingKeys(std::chrono::milliseconds limit) override
    {
        // The wait stops at the limit: an answer due 500 ms after the limit sleeps for exactly the
        // limit, then returns false.
        const std::chrono::milliseconds wait = std::min(answersAfter, limit);
        QCoro::Task<> sleeping = QCoro::sleepFor(wait);
        co_await sleeping;
        takenKeys += takenMeanwhile;
        const bool answered = answersAfter <= limit;
        co_return answered;
    }
};

// Pastes `text` once the keys are let go, then notes the verdict and what the clipboard holds
// at that moment.
QCoro::Task<> pasteNotingTheVerdict(TextInsertion& insertion, NullClipboard& board, QString text,
                                    std::optional<bool>& pasted, std::optional<QString>& atTheVerdict)
{
    // The reference parameters are used after this suspension, so the caller has to keep those
    // objects alive until the task ends. The text is a by-value parameter and lives in the
    // coroutine itself.
    QCoro::Task<PasteOutcome> task = insertion.pasteWhenKeysReleased(std::move(text));
    pasted = co_await task == PasteOutcome::pasted;
    // Nothing suspends between the verdict and this read, so no timer can change the clipboard in
    // between.
    atTheVerdict = board.text();
}

// Content without any text format, so a restore that saved only the text would not pass with it.
ClipboardContent image()
{
    ClipboardContent c;
    // The length is given explicitly: one byte 0x89 and the eight characters of "PNG fake" make 9.
    c.set(QStringLiteral("image/png"), QByteArray("\x89PNG fake", 9));
    c.set(QStringLiteral("text/html"), QByteArray("<img>"));
    return c;
}
} // namespace

class TextInsertionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The count is static and would otherwise carry over the presses noted by the previous
        // test.
        SyntheticKeyEvents::resetForTesting();
        keyboard.pastesFrom = &clipboard; // the window in front pastes what it is sent
    }
    NullClipboard clipboard;
    FakeKeyboardInjector keyboard;
    // Declared after the two fakes it is given, so it is built after them and destroyed before
    // them.
    TextInsertion insertion{clipboard, keyboard};
};

TEST_F(TextInsertionTest, PasteRestoresEveryFormatOfThePreviousContent)
{
    for (const ClipboardContent& before : {ClipboardContent::fromText(QStringLiteral("avant")), image()}) {
        clipboard.setByOtherProgram(before);
        ASSERT_TRUE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("dicté"))));
        EXPECT_EQ(keyboard.presses.takeLast(), QStringLiteral("paste"));
        EXPECT_EQ(clipboard.text(), QStringLiteral("dicté"));
        test::spinFor(700ms);
        EXPECT_EQ(clipboard.text(), QStringLiteral("dicté")); // not before 0.9 s
        // The whole format map is compared, not just the text: the HTML and PNG of the image have
        // to return together.
        ASSERT_TRUE(test::spinUntil([&] { return clipboard.content().formats == before.formats; }, 2s));
    }
    // Ctrl and V of each paste: every key-down the session's monitors will see of it.
    EXPECT_EQ(SyntheticKeyEvents::pendingSyntheticEventCount(), 4);
}

TEST_F(TextInsertionTest, AFormatTooLargeToSaveIsLeftOutAndNamedInTheLog)
{
    ClipboardContent before = ClipboardContent::fromText(QStringLiteral("avant"));
    // One byte over the limit is left out, while the PNG below, exactly at the limit, is still
    // saved: the limit itself is allowed.
    before.set(QStringLiteral("image/x-huge"), QByteArray(TextInsertion::saveFormatLimit + 1, 'x'));
    before.set(QStringLiteral("image/png"), QByteArray(TextInsertion::saveFormatLimit, 'p'));
    clipboard.setByOtherProgram(before);
    ASSERT_TRUE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("dicté"))));
    ASSERT_TRUE(test::spinUntil([&] { return clipboard.text() == QStringLiteral("avant"); }, 2s));
    // Leaving out one format does not cancel the restore: the text and the PNG come back without
    // the huge one.
    EXPECT_FALSE(clipboard.content().has(QStringLiteral("image/x-huge")));
    EXPECT_EQ(clipboard.content().data(QStringLiteral("image/png")).size(), TextInsertion::saveFormatLimit);
    const QString log = readDebugLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Clipboard formats not saved before the paste: image/x-huge")))
        << log.toStdString();
    // The log may name formats but must not contain what the user had copied.
    EXPECT_FALSE(log.contains(QStringLiteral("avant")));
}

TEST_F(TextInsertionTest, CopyByTheUserMeanwhileWins)
{
    clipboard.setByOtherProgram(ClipboardContent::fromText(QStringLiteral("avant")));
    ASSERT_TRUE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("dicté"))));
    // The clipboard no longer holds our text from here on, so a restore would destroy a copy the
    // user has just made.
    clipboard.setByOtherProgram(ClipboardContent::fromText(QStringLiteral("copié")));
    // Well past the 0.9 s at which the restore would have come.
    test::spinFor(1200ms);
    EXPECT_EQ(clipboard.text(), QStringLiteral("copié"));
}

TEST_F(TextInsertionTest, OverlappingPastesRestoreTheOldestContent)
{
    clipboard.setByOtherProgram(ClipboardContent::fromText(QStringLiteral("avant")));
    ASSERT_TRUE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("un"))));
    test::spinFor(500ms);
    // At this point the clipboard holds our own "un". Saving that as the previous content would
    // later bring back "un" in place of "avant".
    ASSERT_TRUE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("deux"))));
    // 500 + 600 ms puts this about 1.1 s after the first paste, while the second one's restore is
    // due at about 1.4 s.
    test::spinFor(600ms); // past the first paste's 0.9 s: nothing restored yet
    EXPECT_EQ(clipboard.text(), QStringLiteral("deux"));
    ASSERT_TRUE(test::spinUntil([&] { return clipboard.text() == QStringLiteral("avant"); }, 2s));
}

TEST_F(TextInsertionTest, EmptyClipboardKeepsThePastedText)
{
    // The clipboard was never filled, so there is nothing to bring back, and the pasted text must
    // not be replaced by an empty content.
    ASSERT_TRUE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("dicté"))));
    test::spinFor(1200ms);
    EXPECT_EQ(clipboard.text(), QStringLiteral("dicté"));
}

TEST_F(TextInsertionTest, UnpostedKeystrokeFailsAndLeavesTheText)
{
    // Two ways to fail: the keyboard may not be used at all, or it may be used but the press
    // itself fails. Both have to end the same way.
    struct Case {
        bool trusted;
        bool failPresses;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        keyboard.trusted = c.trusted;
        keyboard.failPresses = c.failPresses;
        clipboard.setByOtherProgram(ClipboardContent::fromText(QStringLiteral("avant")));
        EXPECT_FALSE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("dicté"))));
        // Past the restore delay: a restore here would remove the text although it never reached a
        // window.
        test::spinFor(1100ms);
        EXPECT_EQ(clipboard.text(), QStringLiteral("dicté"));
    }
    EXPECT_TRUE(keyboard.presses.isEmpty());
    // Presses that did not go out must not be counted, or the next real keys of the user would be
    // claimed as ours.
    EXPECT_EQ(SyntheticKeyEvents::pendingSyntheticEventCount(), 0);
}

TEST_F(TextInsertionTest, FailedPasteCancelsAnEarlierRestore)
{
    clipboard.setByOtherProgram(ClipboardContent::fromText(QStringLiteral("avant")));
    ASSERT_TRUE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("un"))));
    keyboard.trusted = false;
    EXPECT_FALSE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("deux"))));
    // Long enough for the first paste's restore to have come. If it were still armed, "avant"
    // would replace "deux", which was never pasted.
    test::spinFor(1200ms);
    EXPECT_EQ(clipboard.text(), QStringLiteral("deux"));
}

TEST_F(TextInsertionTest, APasteOurOwnGrabTookOrMayHaveTakenStaysOnTheClipboard)
{
    // The paste keystroke is taken by a shortcut of ours that the user pressed just then.
    struct GrabbedKeyboard : FakeKeyboardInjector {
        // Has to be set before the first press: pressPaste goes through this pointer even when
        // taken is false.
        NullKeyGrabber* grabs = nullptr;
        bool taken = false;
        bool pressPaste(PasteKeystroke keystroke) override
        {
            // The count rises before the press is reported as posted, so a comparison of takenKeys
            // before and after the keystroke shows a difference of 2.
            grabs->takenKeys += taken ? 2 : 0; // Ctrl and V
            return FakeKeyboardInjector::pressPaste(keystroke);
        }
    };
    struct Case {
        const char* what;
        // The grab holds the keyboard for the whole wait, so the keys never become free.
        bool heldThroughout;
        bool taken;
        bool pasted;
    } cases[] = {
        {"the keyboard is free", false, false, true},
        {"the grab takes the keystroke", false, true, false},
        {"the grab holds the keyboard past the wait", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NullKeyGrabber grabs;
        GrabbedKeyboard grabbed;
        grabbed.grabs = &grabs;
        // A keystroke that the grab took never reaches the window, so in that case nothing reads
        // the clipboard either.
        grabbed.pastesFrom = c.taken ? nullptr : &clipboard;
        grabbed.taken = c.taken;
        grabs.holding = c.heldThroughout;
        TextInsertion stopping{clipboard, grabbed, &grabs};
        clipboard.setByOtherProgram(ClipboardContent::fromText(QStringLiteral("avant")));
        QElapsedTimer took;
        took.start();
        // In the second case the press is posted successfully and the verdict is still not
        // "pasted": posting alone proves nothing when a grab may have swallowed the keys.
        EXPECT_EQ(test::await(stopping.pasteWhenKeysReleased(QStringLiteral("dicté"))) == PasteOutcome::pasted,
                  c.pasted);
        EXPECT_EQ(grabbed.presses.isEmpty(), c.heldThroughout) << "nothing is posted while the grab holds";
        if (c.heldThroughout) {
            // Giving up happens only after the full wait, since the keys could be let go at any
            // moment until then.
            EXPECT_GE(took.elapsed(), qint64(TextInsertion::keyWait.count()));
        }
        test::spinFor(1100ms);
        // Not pasted: the text waits on the clipboard; pasted: what was there comes back.
        EXPECT_EQ(clipboard.text(), c.pasted ? QStringLiteral("avant") : QStringLiteral("dicté"));
    }
}

TEST_F(TextInsertionTest, ASlowCheckOfOurGrabsGivesItsVerdictBeforeTheClipboardComesBack)
{
    struct Case {
        const char* what;
        // 1200 ms lies past the 0.9 s restore delay, so a restore timed from the keystroke alone
        // would come before the verdict.
        std::chrono::milliseconds answersAfter;
        quint64 taken;
        bool pasted;
    } cases[] = {
        {"the keyboard was free, said after the restore delay", 1200ms, 0, true},
        {"the grab took the keystroke, said after the restore delay", 1200ms, 2, false},
        {"no answer within the check's limit", TextInsertion::grabCheckLimit + 500ms, 0, false},
    };
    // Silence counts as a loss: in the third case no key is taken at all, but without an answer
    // the paste is not reported as done and the text stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlowGrabs grabs;
        grabs.answersAfter = c.answersAfter;
        grabs.takenMeanwhile = c.taken;
        TextInsertion stopping{clipboard, keyboard, &grabs};
        clipboard.setByOtherProgram(ClipboardContent::fromText(QStringLiteral("avant")));
        std::optional<bool> pasted;
        std::optional<QString> atTheVerdict;
        // The task starts running at once and continues while the loop spins below. It is kept in
        // a variable because it writes to the two optionals declared above.
        QCoro::Task<> pasting =
            pasteNotingTheVerdict(stopping, clipboard, QStringLiteral("dicté"), pasted, atTheVerdict);
        // Both optionals are filled in one go, so once the verdict is there the clipboard note is
        // too. The timeout is the check's own limit plus a margin of 2 s.
        ASSERT_TRUE(test::spinUntil([&] { return pasted.has_value(); }, TextInsertion::grabCheckLimit + 2s));
        EXPECT_EQ(*pasted, c.pasted);
        EXPECT_EQ(atTheVerdict, QStringLiteral("dicté")) << "nothing comes back before the verdict";
        test::spinFor(1100ms);
        // Not pasted: the text waits on the clipboard; pasted: what was there comes back.
        EXPECT_EQ(clipboard.text(), c.pasted ? QStringLiteral("avant") : QStringLiteral("dicté"));
    }
}

// A paste made while an earlier one's restore is due: that restore no longer comes, so the
// later text is still on the clipboard when its check says the paste was lost.
TEST_F(TextInsertionTest, AnEarlierPastesRestoreNeverUndoesALaterPasteAwaitingItsCheck)
{
    SlowGrabs grabs;
    grabs.answersAfter = 1200ms;
    // Ctrl and V counted as taken, which makes the second paste a lost one whose text has to stay.
    grabs.takenMeanwhile = 2;
    TextInsertion stopping{clipboard, keyboard, &grabs};
    clipboard.setByOtherProgram(ClipboardContent::fromText(QStringLiteral("avant")));
    ASSERT_TRUE(test::await(stopping.pasteIntoFrontmostApp(QStringLiteral("un"))));
    // The second paste begins about 0.3 s after the first and its check ends about 1.2 s later, so
    // the first one's restore, due at 0.9 s, falls in the middle of that check.
    test::spinFor(300ms);
    std::optional<bool> pasted;
    std::optional<QString> atTheVerdict;
    QCoro::Task<> pasting = pasteNotingTheVerdict(stopping, clipboard, QStringLiteral("deux"), pasted, atTheVerdict);
    ASSERT_TRUE(test::spinUntil([&] { return pasted.has_value(); }, 5s));
    EXPECT_FALSE(*pasted);
    EXPECT_EQ(atTheVerdict, QStringLiteral("deux")) << "the first paste's restore came meanwhile";
    // After the verdict too, neither paste may bring "avant" back.
    test::spinFor(1100ms);
    EXPECT_EQ(clipboard.text(), QStringLiteral("deux"));
}

// The run ends before the restore is due: it happens then, by the restore's own rules; where no
// restore was to come, the end changes nothing.
TEST_F(TextInsertionTest, TheEndOfTheRunMakesARestoreThatIsDue)
{
    struct Case {
        const char* label;
        bool trusted;         // the paste keystroke goes out
        bool copiedMeanwhile; // the user copied something after the paste
        const char* afterTheEnd;
    } cases[] = {
        {"a paste that went out", true, false, "avant"},
        {"a copy made since", true, true, "copié"},
        {"a paste left on the clipboard", false, false, "dicté"},
    };
    for (const Case& c : cases) {
        keyboard.trusted = c.trusted;
        clipboard.setByOtherProgram(ClipboardContent::fromText(QStringLiteral("avant")));
        (void)test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("dicté")));
        // Well short of 0.9 s, so the restore of a paste that went out is still waiting when the
        // end comes.
        test::spinFor(200ms);
        if (c.copiedMeanwhile)
            clipboard.setByOtherProgram(ClipboardContent::fromText(QStringLiteral("copié")));
        insertion.restoreNowIfDue();
        // Read without spinning the loop first: the restore has to be complete when the call
        // returns, because at the end of a run no timer would follow.
        EXPECT_EQ(clipboard.text(), QString::fromUtf8(c.afterTheEnd)) << c.label;
        // Once made, nothing more comes back when it would have been due.
        clipboard.setByOtherProgram(ClipboardContent::fromText(QStringLiteral("plus tard")));
        // A second call has to do nothing. Restoring again would overwrite "plus tard" with
        // content that was already given back.
        insertion.restoreNowIfDue();
        // 200 + 1000 ms passes the 0.9 s mark of the paste, so a timer left armed would show here.
        test::spinFor(1000ms);
        EXPECT_EQ(clipboard.text(), QStringLiteral("plus tard")) << c.label;
    }
}

TEST_F(TextInsertionTest, EachTerminalGetsTheKeystrokeItPastesWith)
{
    // The rows include names that a loose match would confuse: "lxterminal" contains "xterm" but
    // pastes with Ctrl+Shift+V, and the "python3" instance is recognised by its class "Eterm"
    // alone. A window without names gets the ordinary paste.
    struct Case {
        const char* instance;
        const char* windowClass;
        const char* press;
        bool inSelectionToo; // the xterm family pastes PRIMARY
    } cases[] = {
        {"gedit", "Gedit", "paste", false},
        {"", "", "paste", false},
        {"xterm", "XTerm", "paste-shift-insert", true},
        {"xterm", "UXTerm", "paste-shift-insert", true},
        {"urxvt", "URxvt", "paste-shift-insert", true},
        {"python3", "Eterm", "paste-shift-insert", true},
        {"lxterminal", "Lxterminal", "paste-ctrl-shift-v", false},
        {"gnome-terminal-server", "Gnome-terminal", "paste-ctrl-shift-v", false},
        {"konsole", "konsole", "paste-ctrl-shift-v", false},
        {"Alacritty", "Alacritty", "paste-ctrl-shift-v", false},
        {"st-256color", "st-256color", "paste-ctrl-shift-v", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowClass);
        // The whole list is compared below, so the previous row's press has to go first.
        keyboard.presses.clear();
        keyboard.focused = {7, QString::fromLatin1(c.instance), QString::fromLatin1(c.windowClass)};
        // Set again for each row, since an xterm row leaves "ls" in the selection.
        clipboard.setSelectionText(QStringLiteral("surligné avant"));
        ASSERT_TRUE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("ls"))));
        EXPECT_EQ(keyboard.presses, QStringList{QString::fromLatin1(c.press)});
        EXPECT_EQ(clipboard.text(), QStringLiteral("ls"));
        // Where the terminal does not paste PRIMARY, what the user had highlighted must be left
        // untouched.
        EXPECT_EQ(clipboard.selectionText(),
                  c.inSelectionToo ? QStringLiteral("ls") : QStringLiteral("surligné avant"));
    }
}

// A program that does nothing with the keystroke (a terminal whose key it is not, a window with
// nothing to paste into) never asks for the text: the paste is not said done, and the text stays
// on the clipboard, whatever it held before.
TEST_F(TextInsertionTest, APasteTheWindowInFrontNeverReadsStaysOnTheClipboardUnconfirmed)
{
    struct Case {
        const char* what;
        // Only a read by the window in front confirms the paste: a read by 99 gives the same
        // verdict as no read at all.
        std::optional<quint64> reader; // a window that reads the text at once
        bool pasted;
    } cases[] = {
        {"the window in front reads it", 7, true},
        {"nobody reads it", std::nullopt, false},
        {"only another program reads it (a clipboard manager)", 99, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Its pastesFrom is never set, so the only read is the one made explicitly through reader.
        struct ReadingKeyboard : FakeKeyboardInjector {
            NullClipboard* board = nullptr;
            std::optional<quint64> reader;
            bool pressPaste(PasteKeystroke keystroke) override
            {
                const bool posted = FakeKeyboardInjector::pressPaste(keystroke);
                // The read happens before pressPaste returns. Watching for it only after the
                // keystroke was posted would miss it and leave the paste unconfirmed.
                if (reader)
                    board->readBy(*reader);
                return posted;
            }
        } reading;
        reading.board = &clipboard;
        reading.reader = c.reader;
        TextInsertion pasting{clipboard, reading};
        // The phone link's paste does not wait for the verdict: its restore waits for the read.
        for (const bool awaited : {true, false}) {
            // The pass that does not wait runs only when nobody reads the text. Both cases with a
            // reader are covered by the awaited pass.
            if (!awaited && c.reader)
                continue;
            SCOPED_TRACE(awaited ? "waiting for the verdict" : "posted and left");
            clipboard.setByOtherProgram(ClipboardContent::fromText(QStringLiteral("avant")));
            if (awaited) {
                QElapsedTimer took;
                took.start();
                const PasteOutcome outcome = test::await(pasting.pasteWhenKeysReleased(QStringLiteral("dicté")));
                // Unconfirmed means the keystroke was posted but the window in front did not read
                // the text in time.
                EXPECT_EQ(outcome, c.pasted ? PasteOutcome::pasted : PasteOutcome::unconfirmed);
                if (!c.pasted) {
                    // The verdict has to use up the whole wait for a read; the 50 ms allow for a
                    // timer that fires slightly early.
                    EXPECT_GE(took.elapsed(), qint64(TextInsertion::readWait.count()) - 50);
                }
                test::spinFor(1100ms);
            } else {
                // This call succeeds although nobody reads the text: its result says that the
                // keystroke was posted, not that it was used.
                ASSERT_TRUE(test::await(pasting.pasteIntoFrontmostApp(QStringLiteral("dicté"))));
                // Past the wait for a read, so a restore that merely gave up waiting would be
                // seen.
                test::spinFor(TextInsertion::readWait + 300ms);
            }
            EXPECT_EQ(clipboard.text(), c.pasted ? QStringLiteral("avant") : QStringLiteral("dicté"));
        }
    }
}

TEST_F(TextInsertionTest, AWindowSlowToReadTheTextGetsItBeforeTheOldContentComesBack)
{
    // Stops the fake from reading the clipboard on its own at the press; the timer below does the
    // reading instead.
    keyboard.pastesFrom = nullptr;
    clipboard.setByOtherProgram(ClipboardContent::fromText(QStringLiteral("avant")));
    // A loaded machine: the program handles the keystroke 1.3 s later, past the restore delay.
    QObject reader;
    // With reader as its context, the callback is dropped if the test leaves early, rather than
    // running on a fixture that is gone.
    QTimer::singleShot(1300ms, &reader, [&] {
        EXPECT_EQ(clipboard.text(), QStringLiteral("dicté")) << "what it reads is the text it was sent";
        clipboard.readBy(keyboard.focused.id);
    });
    // The verdict can come only after the read at 1.3 s, so the wait for a read has to be longer
    // than that.
    EXPECT_EQ(test::await(insertion.pasteWhenKeysReleased(QStringLiteral("dicté"))), PasteOutcome::pasted);
    ASSERT_TRUE(test::spinUntil([&] { return clipboard.text() == QStringLiteral("avant"); }, 2s));
}

TEST_F(TextInsertionTest, ReturnFollowsAfterTheDelay)
{
    QElapsedTimer t;
    t.start();
    test::await(insertion.sendReturnKeyAfterDelay());
    // A lower bound only, as a busy machine may take longer.
    EXPECT_GE(t.elapsed(), 350);
    EXPECT_EQ(keyboard.presses, QStringList{QStringLiteral("return")});
    // Ours too: a live-typing session that sees it does not take it for the user's.
    EXPECT_EQ(SyntheticKeyEvents::pendingSyntheticEventCount(), 1);
}

TEST(TextInsertionChunks, CutsOnCharacterBoundaries)
{
    const QString seventeen = QStringLiteral("abcdefghijklmnopq");
    // A chunk holds at most 16 UTF-16 units, so 17 letters give one of 16 and one of 1.
    EXPECT_EQ(TextInsertion::chunks(seventeen), (QStringList{seventeen.left(16), QStringLiteral("q")}));
    // Empty text gives no chunk at all, not one empty chunk that would be typed for nothing.
    EXPECT_TRUE(TextInsertion::chunks(QString()).isEmpty());
    // An emoji straddling the 16th unit moves whole into the next chunk.
    const QString emoji = QString::fromUtf8("abcdefghijklmno😀x");
    const QStringList parts = TextInsertion::chunks(emoji);
    // The 15 letters are followed by a surrogate pair on units 16 and 17. A cut at 16 would split
    // it, so the first chunk stops at 15 and the second has 3 units.
    EXPECT_EQ(parts, (QStringList{QStringLiteral("abcdefghijklmno"), QString::fromUtf8("😀x")}));
    for (const QString& p : parts)
        EXPECT_FALSE(p.back().isHighSurrogate());
}

TEST_F(TextInsertionTest, TypingCountsPressesAndChunks)
{
    // A negative count is treated as zero and empty text types nothing; the call still succeeds
    // and must not lower the count of pending presses.
    ASSERT_TRUE(insertion.typeIntoFrontmostApp(-3, QString()));
    EXPECT_TRUE(keyboard.presses.isEmpty());
    EXPECT_EQ(SyntheticKeyEvents::pendingSyntheticEventCount(), 0);
    // With nothing posted, the time is still a real date and not a null one.
    EXPECT_GT(SyntheticKeyEvents::lastSyntheticEventAt().date().year(), 2000);

    ASSERT_TRUE(insertion.typeIntoFrontmostApp(2, QStringLiteral("abcdefghijklmnopq")));
    // The backspaces go out before the text; the other way round they would erase what was just
    // typed.
    EXPECT_EQ(keyboard.presses,
              (QStringList{QStringLiteral("backspace"), QStringLiteral("backspace"),
                           QStringLiteral("type:abcdefghijklmnop"), QStringLiteral("type:q")}));
    // Every key-down the monitors will see: 2 backspaces and 17 characters, not 4 pieces.
    EXPECT_EQ(SyntheticKeyEvents::pendingSyntheticEventCount(), 19);

    keyboard.trusted = false;
    EXPECT_FALSE(insertion.typeIntoFrontmostApp(1, QStringLiteral("x")));
    // Still 19: typing that was refused adds nothing.
    EXPECT_EQ(SyntheticKeyEvents::pendingSyntheticEventCount(), 19);
}

TEST(SyntheticKeyEvents, ClaimsOwnEventsWithinTheWindow)
{
    SyntheticKeyEvents::resetForTesting();
    SyntheticKeyEvents::notePosted(1);
    const QDateTime at = SyntheticKeyEvents::lastSyntheticEventAt();
    // Passing true claims the event whatever its time, here 10 s later, and does not use up the
    // one press noted: the next line can still claim it.
    EXPECT_TRUE(SyntheticKeyEvents::claimEvent(true, at.addSecs(10)));
    EXPECT_TRUE(SyntheticKeyEvents::claimEvent(false, at.addMSecs(500)));
    EXPECT_FALSE(SyntheticKeyEvents::claimEvent(false, at.addMSecs(600))); // none pending
    SyntheticKeyEvents::notePosted(2);
    // 2100 ms is outside the window. The refusal also drops both pending presses, so they cannot
    // claim later keys of the user.
    EXPECT_FALSE(SyntheticKeyEvents::claimEvent(false, SyntheticKeyEvents::lastSyntheticEventAt().addMSecs(2100)));
    EXPECT_EQ(SyntheticKeyEvents::pendingSyntheticEventCount(), 0);
}

// A paste made before a live session's watch started: its presses never reach that watch, and
// the user's key soon after the session's own typing is the user's.
TEST(SyntheticKeyEvents, PressesPostedBeforeTheWatchStartedAreNeverTakenForOurs)
{
    SyntheticKeyEvents::resetForTesting();
    SyntheticKeyEvents::notePosted(2);
    // Forgets the 2 presses noted before it. If they stayed, 5 would be pending and the fourth key
    // below would be claimed as ours.
    SyntheticKeyEvents::watchStarted();
    SyntheticKeyEvents::notePosted(3);
    const QDateTime at = SyntheticKeyEvents::lastSyntheticEventAt();
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(SyntheticKeyEvents::claimEvent(false, at.addMSecs(100 * i))) << "our own press " << i;
    EXPECT_FALSE(SyntheticKeyEvents::claimEvent(false, at.addMSecs(400))) << "the user's, well within the window";
    EXPECT_EQ(SyntheticKeyEvents::pendingSyntheticEventCount(), 0);
}

TEST(SyntheticKeyEvents, ALongBurstSeenSlowlyStaysOursToItsLastPress)
{
    SyntheticKeyEvents::resetForTesting();
    SyntheticKeyEvents::notePosted(3);
    const QDateTime at = SyntheticKeyEvents::lastSyntheticEventAt();
    EXPECT_TRUE(SyntheticKeyEvents::claimEvent(false, at.addMSecs(1500)));
    // The window is measured from the last claimed press, not from the posting: 3000 ms is only
    // 1500 ms after the previous claim.
    EXPECT_TRUE(SyntheticKeyEvents::claimEvent(false, at.addMSecs(3000)));
    EXPECT_TRUE(SyntheticKeyEvents::claimEvent(false, at.addMSecs(4500)));
    // Nothing of ours is left: the next key is the user's.
    EXPECT_FALSE(SyntheticKeyEvents::claimEvent(false, at.addMSecs(4600)));
    // A gap longer than the window ends the claim even with presses pending.
    SyntheticKeyEvents::notePosted(2);
    const QDateTime later = SyntheticKeyEvents::lastSyntheticEventAt();
    EXPECT_TRUE(SyntheticKeyEvents::claimEvent(false, later.addMSecs(1000)));
    // The gap since the claim at 1000 ms is 2100 ms. One of the two presses is still pending; it
    // is refused and dropped.
    EXPECT_FALSE(SyntheticKeyEvents::claimEvent(false, later.addMSecs(3100)));
    EXPECT_EQ(SyntheticKeyEvents::pendingSyntheticEventCount(), 0);
}

} // namespace tirn
