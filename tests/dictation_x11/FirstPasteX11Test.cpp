// Against the session's real X server: the first paste ever into another program of this machine,
// with nothing learnt of it, over a picture that xclip holds on the clipboard. A program whose
// toolkit never looks at the clipboard before it pastes (Tk's wish) gets its keystroke without the
// wait for a question it would never ask; GTK's terminal is still waited for.
#include "base/SettingsSuite.h"
#include "dictation/TextInsertion.h"
#include "platform/linux/ProcProgramToolkits.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/X11KeyboardInjector.h"
#include "support/Await.h"
#include "support/ImageOnClipboard.h"
#include "support/TerminalWindow.h"
#include "support/TkPasteTarget.h"

#include <QElapsedTimer>

#include <cstdio>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// When the paste's text took the clipboard, and when its keystroke went.
struct PasteClock {
    QElapsedTimer clock;
    std::optional<qint64> taken;
    std::optional<qint64> pressed;
    PasteClock() { clock.start(); }
};

class TimedClipboard : public QtClipboard {
public:
    explicit TimedClipboard(PasteClock& clock) : m_clock(clock) {}
    void setContent(const ClipboardContent& content) override
    {
        QtClipboard::setContent(content);
        if (!m_clock.taken && content.plainText())
            m_clock.taken = m_clock.clock.elapsed();
    }

private:
    PasteClock& m_clock;
};

class TimedKeyboard : public X11KeyboardInjector {
public:
    explicit TimedKeyboard(PasteClock& clock) : m_clock(clock) {}
    bool pressPaste(PasteKeystroke keystroke) override
    {
        const bool posted = X11KeyboardInjector::pressPaste(keystroke);
        if (!m_clock.pressed)
            m_clock.pressed = m_clock.clock.elapsed();
        return posted;
    }

private:
    PasteClock& m_clock;
};

} // namespace

class FirstPasteX11Test : public ::testing::Test {
protected:
    PasteClock clock;
    TimedClipboard clipboard{clock};
    TimedKeyboard keyboard{clock};
};

// Both roads of a paste: a dictation's, whose program is looked at as its recording starts, and
// the phone link's, looked at as the paste begins. Each into a Tk window that was never pasted
// into, in a settings folder of its own.
TEST_F(FirstPasteX11Test, TheFirstPasteEverIntoATkWindowOverAPictureGoesWithoutTheWait)
{
    struct Case {
        const char* what;
        bool dictation;
    } cases[] = {
        {"a dictation", true},
        {"the phone link's paste", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TkPasteTarget target(qEnvironmentVariable("DISPLAY"));
        ASSERT_TRUE(target.focus()) << "Debian's wish is installed";
        ASSERT_TRUE(test::imageCopiedBefore());
        ASSERT_TRUE(keyboard.isTrusted());
        // Nothing learnt of the programs seen pasting so far, the earlier case's included.
        SettingsSuite::standard().setStringArray(PasteHandover::settingsKey, {});
        ProcProgramToolkits toolkits;
        TextInsertion insertion{clipboard, keyboard, nullptr, &toolkits};
        if (c.dictation) {
            insertion.prepareHandover();
            test::spinFor(500ms); // the user speaks
        }
        clock.taken.reset();
        clock.pressed.reset();
        const QString text = QStringLiteral("premier collage %1").arg(c.dictation ? 1 : 2);
        const PasteOutcome outcome = c.dictation ? test::await(insertion.pasteWhenKeysReleased(text))
                                                 : test::await(insertion.pasteIntoFrontmostAppAndTell(text));
        EXPECT_EQ(outcome, PasteOutcome::pasted);
        ASSERT_TRUE(target.waitForText(text.toUtf8(), 5s)) << target.printed().toStdString();
        const qint64 arrived = clock.clock.elapsed();
        ASSERT_TRUE(clock.taken && clock.pressed);
        std::printf("firstPaste.tk (%s): take to keystroke %lld ms, keystroke to text %lld ms\n", c.what,
                    static_cast<long long>(*clock.pressed - *clock.taken),
                    static_cast<long long>(arrived - *clock.pressed));
        // A loaded machine's room below the 150 ms the wait for a question would have taken.
        EXPECT_LT(*clock.pressed - *clock.taken, 100);
        EXPECT_TRUE(test::spinUntil([] { return test::clipboardTargets().contains("image/png"); }, 3s))
            << "the picture comes back once the window has the text";
    }
}

// Real programs of this machine, by the window the paste would go to: Tk's and xterm's toolkits
// leave the clipboard alone until they paste, although both map libXfixes; GTK's terminal
// follows the clipboard's owner.
TEST_F(FirstPasteX11Test, TheToolkitsOfThisMachinesProgramsAreToldApart)
{
    test::TkPasteTarget tk(qEnvironmentVariable("DISPLAY"));
    ASSERT_TRUE(tk.focus()) << "Debian's wish is installed";
    const quint64 tkWindow = keyboard.focusedWindow().id;
    test::TerminalWindow xterm;
    ASSERT_TRUE(xterm.show()) << "Debian's xterm is installed";
    test::TerminalWindow mate(test::TerminalWindow::Program::mateTerminal);
    ASSERT_TRUE(mate.show()) << "Debian's mate-terminal is installed";

    struct Case {
        const char* what;
        quint64 window;
        qint64 process;
        bool follows;
    } cases[] = {
        {"Tk's wish", tkWindow, tk.processId(), false},
        {"xterm", xterm.window(), 0, false},
        {"mate-terminal", mate.window(), 0, true},
    };
    ProcProgramToolkits toolkits;
    // As a paste does: the server is asked afresh whose each window is.
    (void)clipboard.readMark();
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 process = clipboard.localProcessOf(c.window);
        ASSERT_GT(process, 0) << "the server knows the window's process";
        if (c.process) {
            EXPECT_EQ(process, c.process);
        }
        c.process = process;
        toolkits.lookAt(c.window, process);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(
            test::spinUntil([&] { return toolkits.followsClipboardOwner(c.window, c.process).has_value(); }, 5s));
        EXPECT_EQ(toolkits.followsClipboardOwner(c.window, c.process), c.follows);
    }
}

} // namespace tirn
