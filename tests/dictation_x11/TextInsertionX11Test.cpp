// Against the session's real X server: a focused window of this process receives the
// keystrokes, and xclip plays the other programs that own the clipboard.
#include "base/DebugLog.h"
#include "base/SettingsSuite.h"
#include "dictation/MarkdownClipboard.h"
#include "dictation/TextInsertion.h"
#include "platform/KeyCombination.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/X11KeyGrabber.h"
#include "platform/linux/X11KeyboardInjector.h"
#include "support/Await.h"
#include "support/FocusedTextWindow.h"
#include "support/ImageOnClipboard.h"
#include "support/RunProgram.h"
#include "support/TestEnvironment.h"
#include "support/X11ClipboardOwner.h"
#include "support/Xdotool.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Runs a program while this process keeps serving its own clipboard.
QByteArray run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    return test::runProgram(program, args, input);
}

// xclip reads through the X server from a process of its own, so the result is what another
// program would be given, not what Qt remembers. When this process owns the clipboard it has to
// answer that request itself, which is why the read goes through run(). The target "TARGETS"
// returns the list of offered formats instead of content.
QByteArray clipboardAs(const QString& target)
{
    return run(QStringLiteral("xclip"),
               {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                target});
}

// Another program copies: xclip keeps the clipboard until someone else takes it.
void copyByOtherProgram(const QByteArray& bytes, const QString& target)
{
    run(QStringLiteral("xclip"),
        {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target},
        bytes);
    // xclip takes ownership in its own time, so the bytes are read back until they match; a paste
    // started earlier could still find the previous owner. ASSERT_TRUE returns from the function
    // it stands in, which therefore has to return void.
    ASSERT_TRUE(test::spinUntil([&] { return clipboardAs(target) == bytes; }, 5s));
}

} // namespace

// Fixture shared by the tests below: a focused text window as the paste target, the real clipboard
// and keyboard, and an insertion built on both. Members are initialised in declaration order, so
// insertion has to stay after clipboard and keyboard.
class TextInsertionX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with edit
        // still null.
        ASSERT_TRUE(focused.show());
        edit = focused.edit;
    }

    // Another program takes the clipboard through `owner`; true once this application has heard
    // of the new owner, as it would between a copy and a dictation.
    bool takenBy(test::X11ClipboardOwner& owner)
    {
        // The handler is connected before the owner takes the clipboard, so the change cannot slip
        // by unheard. The mode is checked because the same signal also reports the mouse
        // selection. Both conditions are needed: Qt has announced a change, and our clipboard no
        // longer counts the content as its own.
        bool noticed = false;
        const QMetaObject::Connection heard =
            QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, edit,
                             [&](QClipboard::Mode mode) { noticed |= mode == QClipboard::Clipboard; });
        const bool taken = owner.take() && test::spinUntil([&] { return noticed && !clipboard.ownsContent(); }, 5s);
        // The handler writes to a local variable by reference, so it must be gone before this
        // function returns.
        QObject::disconnect(heard);
        return taken;
    }

    test::FocusedTextWindow focused;
    QLineEdit* edit = nullptr;
    QtClipboard clipboard;
    X11KeyboardInjector keyboard;
    TextInsertion insertion{clipboard, keyboard};
};

TEST_F(TextInsertionX11Test, PastedTextArrivesAndPreviousTextComesBack)
{
    ASSERT_TRUE(keyboard.isTrusted());
    // The keystroke is chosen from the class of the focused window. This checks that the window
    // seen is the test's own and that it maps to plain Ctrl+V, which the rest of the test depends
    // on.
    const KeyboardInjector::FocusedWindow front = keyboard.focusedWindow();
    EXPECT_EQ(front.id, quint64(focused.window.winId()));
    EXPECT_EQ(paste_keystroke::forWindowClass(front.instance, front.windowClass), PasteKeystroke::ctrlV);
    copyByOtherProgram("texte d'avant", QStringLiteral("UTF8_STRING"));
    ASSERT_TRUE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("Bonjour à tous"))));
    // A true result does not mean the window has already handled the keystroke, so the text is
    // awaited with the event loop running. The loop also lets this process serve the clipboard to
    // whoever asks for it.
    ASSERT_TRUE(test::spinUntil([&] { return edit->text() == QStringLiteral("Bonjour à tous"); }, 5s))
        << edit->text().toStdString();
    // The previous content is put back only some time after the paste; 1.1 s outlasts that delay.
    // The other tests here use the same wait, also to show that something did not come back.
    test::spinFor(1100ms);
    EXPECT_EQ(clipboardAs(QStringLiteral("UTF8_STRING")), QByteArray("texte d'avant"));
}

TEST_F(TextInsertionX11Test, PreviousImageComesBack)
{
    const QByteArray png = test::pngBytes();
    copyByOtherProgram(png, QStringLiteral("image/png"));
    ASSERT_TRUE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("légende"))));
    ASSERT_TRUE(test::spinUntil([&] { return edit->text() == QStringLiteral("légende"); }, 5s));
    test::spinFor(1100ms);
    // The comparison is byte for byte, so the image has to be restored as the data its owner gave,
    // not decoded and encoded again.
    EXPECT_EQ(clipboardAs(QStringLiteral("image/png")), png);
}

TEST_F(TextInsertionX11Test, ALargePreviousContentComesBackWhole)
{
    // Larger than one request can carry: the owner hands it over in pieces.
    QByteArray large(3 * 1024 * 1024, Qt::Uninitialized);
    // The bytes follow a pattern that repeats only every 251 positions: 0, 138, 25 and so on. As
    // 251 is prime, a piece that is lost, doubled or swapped with its neighbour shifts the pattern
    // unless the shift is a multiple of 251, so the final comparison notices it.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 7919) % 251);
    copyByOtherProgram(large, QStringLiteral("application/x-tirn-test"));
    ASSERT_TRUE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("court"))));
    ASSERT_TRUE(test::spinUntil([&] { return edit->text() == QStringLiteral("court"); }, 5s));
    test::spinFor(1100ms);
    EXPECT_TRUE(clipboardAs(QStringLiteral("application/x-tirn-test")) == large);
}

TEST_F(TextInsertionX11Test, AHungClipboardOwnerDelaysThePasteByTheSaveDeadlineAtMost)
{
    // Waiting on Qt's own clipboard read would hold the paste for seconds.
    const auto bound = TextInsertion::saveDeadline + 250ms;
    // In the first case not even the list of formats arrives, so there is nothing to restore and
    // the dictated text stays on the clipboard. In the second the text was saved before the image
    // hung, so the text comes back alone and the log names image/png as lost.
    struct Case {
        const char* what;
        bool answersTargets;
        QList<QByteArray> answered;
        QByteArray restored; // the text back on the clipboard after 0.9 s
        QString unsaved;     // what the log names as left behind
    } cases[] = {
        {"no answer at all", false, {}, "dicté malgré tout", "TARGETS"},
        {"lists its formats, then hangs on the image", true, {"UTF8_STRING"}, "texte d'avant", "image/png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both rounds paste the same text into the same window. Without clearing it, the wait for
        // the text would be met at once by what the previous round left.
        edit->clear();
        test::X11ClipboardOwner owner({{"UTF8_STRING", "texte d'avant"}, {"image/png", test::pngBytes()}}, c.answered,
                                      c.answersTargets);
        // The application hears of the new owner before it pastes.
        ASSERT_TRUE(takenBy(owner));
        // The clock starts after the change of owner was noticed, so only the save attempt and the
        // paste count against the bound.
        QElapsedTimer took;
        took.start();
        ASSERT_TRUE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("dicté malgré tout"))));
        EXPECT_LT(took.elapsed(), qint64(bound.count()));
        // Shows that the paste did ask the hung owner. Without this, a paste that skipped saving
        // altogether would also meet the time limit.
        EXPECT_GE(owner.requestsSeen(), 1);
        ASSERT_TRUE(test::spinUntil([&] { return edit->text() == QStringLiteral("dicté malgré tout"); }, 5s))
            << edit->text().toStdString();
        test::spinFor(1100ms);
        EXPECT_EQ(clipboardAs(QStringLiteral("UTF8_STRING")), c.restored);
        // Log lines have to be flushed before the file is read, or the expected one may not be
        // there yet. The log may name formats, but the clipboard's own text must not appear in it.
        debuglog_testing::flush();
        const QString log = readDebugLog();
        EXPECT_TRUE(log.contains(QStringLiteral("not saved before the paste: ") + c.unsaved)) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("texte d'avant")));
    }
}

TEST_F(TextInsertionX11Test, CopyByAnotherProgramMeanwhileWins)
{
    copyByOtherProgram("avant", QStringLiteral("UTF8_STRING"));
    ASSERT_TRUE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("dicté"))));
    // This copy lands after the paste but before the restore is due. The restore has to notice
    // that the clipboard has a new owner and leave it alone, so neither "avant" nor "dicté" may be
    // found at the end.
    copyByOtherProgram("copié ailleurs", QStringLiteral("UTF8_STRING"));
    test::spinFor(1100ms);
    EXPECT_EQ(clipboardAs(QStringLiteral("UTF8_STRING")), QByteArray("copié ailleurs"));
}

// What the clipboard held is read while the dictation ends; a copy made after that read, before
// the paste, is the content that comes back, not the one read.
TEST_F(TextInsertionX11Test, WhatTheClipboardHeldIsReadAheadUnlessACopyComesBeforeThePaste)
{
    struct Case {
        const char* name;
        bool copiedInBetween;
        QByteArray comesBack;
    };
    const Case cases[] = {
        {"nothing copied meanwhile", false, "lu d'avance"},
        {"a copy before the paste", true, "copié entre-temps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit->clear();
        copyByOtherProgram("lu d'avance", QStringLiteral("UTF8_STRING"));
        insertion.readClipboardAhead();
        test::spinFor(300ms); // the read is done
        if (c.copiedInBetween) {
            copyByOtherProgram("copié entre-temps", QStringLiteral("UTF8_STRING"));
            test::spinFor(100ms); // Qt hears of the new owner
        }
        ASSERT_TRUE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("dicté"))));
        ASSERT_TRUE(test::spinUntil([&] { return edit->text() == QStringLiteral("dicté"); }, 5s));
        test::spinFor(1100ms);
        EXPECT_EQ(clipboardAs(QStringLiteral("UTF8_STRING")), c.comesBack);
    }
}

// A dictation reads the clipboard as its recording starts and asks again at its stop: the stop
// asks the owner nothing when nothing was copied meanwhile (its road to the vendor is left the
// processor), and reads the new owner when something was; either way the paste puts back what
// the clipboard held last.
TEST_F(TextInsertionX11Test, TheStopAsksTheClipboardAgainOnlyWhenACopyCameSinceTheStart)
{
    struct Case {
        const char* name;
        bool copiedMeanwhile;
        QByteArray comesBack;
    };
    const Case cases[] = {
        {"nothing copied while the user speaks", false, "copié avant la dictée"},
        {"a copy while the user speaks", true, "copié pendant la dictée"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit->clear();
        // The arguments are the content offered, the formats that really get an answer, and
        // whether the list of formats is answered. This owner counts its requests, which is how
        // the test sees whether the clipboard was read again.
        test::X11ClipboardOwner before({{"UTF8_STRING", "copié avant la dictée"}}, {"UTF8_STRING"}, true);
        ASSERT_TRUE(takenBy(before));
        insertion.readClipboardAhead(); // the recording starts
        ASSERT_TRUE(test::spinUntil([&] { return before.requestsSeen() >= 2; }, 5s)) << "its formats, then its text";
        // Leaves time for any late request to be counted, so that the figure taken next is a
        // settled baseline.
        test::spinFor(200ms);
        const int askedAtTheStart = before.requestsSeen();
        // Declared outside the branch so that the second owner lives to the end of the round: it
        // still has to answer the read made at the stop.
        std::optional<test::X11ClipboardOwner> meanwhile;
        if (c.copiedMeanwhile) {
            meanwhile.emplace(QMap<QByteArray, QByteArray>{{"UTF8_STRING", "copié pendant la dictée"}},
                              QList<QByteArray>{"UTF8_STRING"}, true);
            ASSERT_TRUE(takenBy(*meanwhile));
        }
        insertion.readClipboardAhead(); // the stop
        test::spinFor(300ms);
        // Holds in both cases, for different reasons: with no copy the first read is still good,
        // and after a copy this owner no longer has the clipboard, so the new one is asked for its
        // formats and its text.
        EXPECT_EQ(before.requestsSeen(), askedAtTheStart);
        if (meanwhile) {
            EXPECT_GE(meanwhile->requestsSeen(), 2);
        }
        ASSERT_TRUE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("dicté"))));
        ASSERT_TRUE(test::spinUntil([&] { return edit->text() == QStringLiteral("dicté"); }, 5s));
        test::spinFor(1100ms);
        EXPECT_EQ(clipboardAs(QStringLiteral("UTF8_STRING")), c.comesBack);
    }
}

TEST_F(TextInsertionX11Test, WithoutXTestPasteFailsAndTextStays)
{
    const QByteArray noXTest = qgetenv("TIRN_TEST_DISPLAY_NO_XTEST");
    ASSERT_FALSE(noXTest.isEmpty()) << "the test session provides an X server without XTEST";
    // This injector talks to the second X server, while the clipboard and the focused window stay
    // on the session's own. The text therefore reaches the clipboard, but no keystroke can follow
    // it.
    X11KeyboardInjector untrusted(noXTest);
    EXPECT_FALSE(untrusted.isTrusted());
    TextInsertion unpostable(clipboard, untrusted);
    copyByOtherProgram("avant", QStringLiteral("UTF8_STRING"));
    EXPECT_FALSE(test::await(unpostable.pasteIntoFrontmostApp(QStringLiteral("à coller"))));
    test::spinFor(1100ms);
    // After a failed paste the text must stay for the user to paste by hand, so "avant" is not put
    // back even once the restore delay has passed.
    EXPECT_EQ(clipboardAs(QStringLiteral("UTF8_STRING")), QByteArray("à coller"));
    EXPECT_TRUE(edit->text().isEmpty());
}

TEST_F(TextInsertionX11Test, AShortcutHeldThroughThePasteStillDeliversTheText)
{
    // The user presses the dictation shortcut again just as the text is pasted: the paste
    // keystroke would reach the window as Super+Alt+Ctrl+V, which pastes nothing.
    struct Case {
        const char* what;
        // Empty means that the keys stay down until the paste has given its verdict; they are
        // released only afterwards.
        std::optional<std::chrono::milliseconds> releasedAfter;
        bool pasted;
    } cases[] = {
        {"let go of during the paste", 400ms, true},
        {"held past the wait", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit->clear();
        ASSERT_TRUE(test::xdotool({QStringLiteral("keydown"), QStringLiteral("super+alt")}));
        ASSERT_TRUE(keyboard.modifiersHeld());
        std::optional<bool> pasted;
        // The coroutine gets its objects as reference parameters, so both must outlive the task.
        // The optional stays empty while the paste is suspended, which lets the test tell "still
        // waiting" from "ended without pasting".
        auto run = [](TextInsertion& insertion, std::optional<bool>& out) -> QCoro::Task<> {
            QCoro::Task<PasteOutcome> task = insertion.pasteWhenKeysReleased(QStringLiteral("dicté sous les doigts"));
            out = co_await task == PasteOutcome::pasted;
        };
        // A QCoro task starts running at the call and goes on until its first suspension; the
        // spins below then drive it through the event loop.
        QCoro::Task<> pasting = run(insertion, pasted);
        if (c.releasedAfter) {
            test::spinFor(*c.releasedAfter);
            EXPECT_FALSE(pasted.has_value()) << "the paste waits for the keys";
            ASSERT_TRUE(test::xdotool({QStringLiteral("keyup"), QStringLiteral("super+alt")}));
        }
        ASSERT_TRUE(test::spinUntil([&] { return pasted.has_value(); }, 5s));
        // Releases the keys in the case that held them throughout. They must be up before the
        // checks that follow, and before the next round presses them again.
        test::xdotool({QStringLiteral("keyup"), QStringLiteral("super+alt")});
        EXPECT_EQ(*pasted, c.pasted);
        if (c.pasted) {
            EXPECT_TRUE(test::spinUntil([&] { return edit->text() == QStringLiteral("dicté sous les doigts"); }, 5s))
                << edit->text().toStdString();
        } else {
            EXPECT_EQ(clipboardAs(QStringLiteral("UTF8_STRING")), QByteArray("dicté sous les doigts"));
        }
        // Gives a keystroke sent late, after the keys were released, time to reach the window
        // before the test concludes that none was sent.
        test::spinFor(200ms);
        if (!c.pasted) {
            EXPECT_TRUE(edit->text().isEmpty()) << "nothing was posted while the keys were held";
        }
        EXPECT_FALSE(keyboard.modifiersHeld());
    }
}

TEST_F(TextInsertionX11Test, TheShortcutLetterStillDownAfterTheModifiersNeverSwallowsThePaste)
{
    // The stop is the key-down of the dictation shortcut: while its letter is down, our own
    // grab of it receives every key, a paste keystroke included.
    X11KeyGrabber grabber;
    grabber.grab(QStringLiteral("toggleDictation"), *KeyCombination::fromString(QStringLiteral("Super+Alt+D")));
    test::spinFor(300ms); // the grab is set up on the grabber's own thread
    int presses = 0, releases = 0;
    // With edit as the context object the handlers run on its thread, the one the test runs on,
    // whichever thread emits the signals. That is why plain integers are enough.
    QObject::connect(&grabber, &KeyGrabber::pressed, edit, [&] { ++presses; });
    QObject::connect(&grabber, &KeyGrabber::released, edit, [&] { ++releases; });
    TextInsertion stopping{clipboard, keyboard, &grabber};
    struct Case {
        const char* what;
        std::chrono::milliseconds letterReleasedAfter;
        // In the first case the letter comes up 0.8 s into the wait and the paste still goes out.
        // In the second it comes up 700 ms after keyWait has run out, so the paste has already
        // been given up.
        bool pasted;
    } cases[] = {
        {"letter let go of 0.8 s after the modifiers", 800ms, true},
        {"letter held past the wait", TextInsertion::keyWait + 700ms, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit->clear();
        // The counters run on across the rounds, so each round compares with its own starting
        // values: exactly one press and one release more.
        const int pressesBefore = presses, releasesBefore = releases;
        ASSERT_TRUE(test::xdotool({QStringLiteral("keydown"), QStringLiteral("super+alt+d")}));
        ASSERT_TRUE(test::spinUntil([&] { return presses == pressesBefore + 1; }, 5s));
        // Only the modifiers go up. The letter stays down, so the grab stays active although
        // modifiersHeld() alone would see nothing left to wait for.
        ASSERT_TRUE(test::xdotool({QStringLiteral("keyup"), QStringLiteral("super+alt")}));
        std::optional<bool> pasted;
        auto run = [](TextInsertion& insertion, std::optional<bool>& out) -> QCoro::Task<> {
            QCoro::Task<PasteOutcome> task = insertion.pasteWhenKeysReleased(QStringLiteral("gardé malgré la touche"));
            out = co_await task == PasteOutcome::pasted;
        };
        QCoro::Task<> pasting = run(stopping, pasted);
        test::spinFor(c.letterReleasedAfter);
        ASSERT_TRUE(test::xdotool({QStringLiteral("keyup"), QStringLiteral("d")}));
        ASSERT_TRUE(test::spinUntil([&] { return pasted.has_value() && releases == releasesBefore + 1; }, 5s));
        EXPECT_EQ(*pasted, c.pasted);
        if (*pasted) {
            // Said pasted: the text really is in the window.
            EXPECT_TRUE(test::spinUntil([&] { return edit->text() == QStringLiteral("gardé malgré la touche"); }, 5s))
                << edit->text().toStdString();
        } else {
            // Said not pasted: the text is on the clipboard for Ctrl+V, and stays there.
            test::spinFor(1100ms);
            EXPECT_EQ(clipboardAs(QStringLiteral("UTF8_STRING")), QByteArray("gardé malgré la touche"));
            EXPECT_TRUE(edit->text().isEmpty());
        }
        // The grab must have let go of the keyboard by now, or the next round's keys would still
        // go to the grabber.
        EXPECT_FALSE(grabber.holdsKeyboard());
    }
}

TEST_F(TextInsertionX11Test, ReturnFollowsThePaste)
{
    QElapsedTimer sinceAsked;
    qint64 returnAt = -1;
    QObject::connect(edit, &QLineEdit::returnPressed, edit, [&] { returnAt = sinceAsked.elapsed(); });
    ASSERT_TRUE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("envoyé"))));
    // Started just before the Return key is requested, so returnAt measures the delay of that call
    // alone. The Return may not arrive sooner than 350 ms, which leaves the window time to take
    // the pasted text first.
    sinceAsked.start();
    auto task = insertion.sendReturnKeyAfterDelay();
    ASSERT_TRUE(test::spinUntil([&] { return returnAt >= 0; }, 5s));
    EXPECT_GE(returnAt, 350);
    EXPECT_EQ(edit->text(), QStringLiteral("envoyé"));
}

TEST_F(TextInsertionX11Test, LiveTypingArrivesIntact)
{
    edit->setText(QStringLiteral("xyz"));
    // Puts the cursor after "xyz" without selecting anything: the 3 passed below is the number of
    // characters to erase before typing, and the field must end up holding the new text alone.
    edit->end(false);
    // The emoji takes two UTF-16 units in a QString but must arrive as one character; the accented
    // letters and the ligature need not exist on the current keyboard layout.
    const QString text = QString::fromUtf8("é😀 abc ÀÉ ĳ");
    ASSERT_TRUE(insertion.typeIntoFrontmostApp(3, text));
    ASSERT_TRUE(test::spinUntil([&] { return edit->text() == text; }, 5s)) << edit->text().toStdString();
}

TEST_F(TextInsertionX11Test, MarkdownCopyOffersRichTargetsOnlyWhenEnabled)
{
    MarkdownClipboard::copy(QStringLiteral("**x** ~~y~~"), clipboard);
    QByteArray targets = clipboardAs(QStringLiteral("TARGETS"));
    EXPECT_TRUE(targets.contains("text/html")) << targets.constData();
    EXPECT_TRUE(targets.contains("text/rtf")) << targets.constData();
    EXPECT_TRUE(targets.contains("UTF8_STRING")) << targets.constData();
    // The plain format keeps the Markdown source as written, markers included; only the HTML and
    // RTF formats carry the styling.
    EXPECT_EQ(clipboardAs(QStringLiteral("UTF8_STRING")), QByteArray("**x** ~~y~~"));
    EXPECT_TRUE(clipboardAs(QStringLiteral("text/rtf")).startsWith("{\\rtf1"));

    SettingsSuite::standard().setBoolean(QStringLiteral("markdownStylingEnabled"), false);
    // The same call with the setting off must replace the earlier offer completely: the rich
    // formats disappear from the list and plain text remains.
    MarkdownClipboard::copy(QStringLiteral("**x** ~~y~~"), clipboard);
    targets = clipboardAs(QStringLiteral("TARGETS"));
    EXPECT_FALSE(targets.contains("text/html")) << targets.constData();
    EXPECT_FALSE(targets.contains("text/rtf")) << targets.constData();
    EXPECT_TRUE(targets.contains("UTF8_STRING")) << targets.constData();
}

} // namespace tirn
