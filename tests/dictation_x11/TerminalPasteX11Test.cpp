// Against the session's real X server: pastes into Debian's xterm, another program, which
// runs a program that writes down what it receives; xclip plays the program that owned the
// clipboard before.
#include "dictation/TextInsertion.h"
#include "platform/linux/ProcProgramToolkits.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/X11KeyboardInjector.h"
#include "support/Await.h"
#include "support/ImageOnClipboard.h"
#include "support/RunProgram.h"
#include "support/TerminalWindow.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

QByteArray selectionAs(const char* selection)
{
    return test::runProgram(QStringLiteral("xclip"),
                            {QStringLiteral("-o"), QStringLiteral("-selection"), QString::fromLatin1(selection),
                             QStringLiteral("-t"), QStringLiteral("UTF8_STRING")});
}

void copiedBefore(const QByteArray& text)
{
    test::runProgram(QStringLiteral("xclip"),
                     {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                      QStringLiteral("-t"), QStringLiteral("UTF8_STRING")},
                     text);
    ASSERT_TRUE(test::spinUntil([&] { return selectionAs("clipboard") == text; }, 5s));
}

} // namespace

class TerminalPasteX11Test : public ::testing::Test {
protected:
    QtClipboard clipboard;
    X11KeyboardInjector keyboard;
    ProcProgramToolkits toolkits;
    TextInsertion insertion{clipboard, keyboard, nullptr, &toolkits};
};

// xterm binds neither Ctrl+V nor Ctrl+Shift+V to the clipboard: the program inside it would get
// a ^V. It pastes PRIMARY on Shift+Insert, and asks us for the text as it does.
TEST_F(TerminalPasteX11Test, TheTextReachesTheProgramInsideXtermAndTheClipboardComesBack)
{
    test::TerminalWindow xterm;
    ASSERT_TRUE(xterm.show()) << "Debian's xterm is installed";
    ASSERT_TRUE(keyboard.isTrusted());
    ASSERT_NO_FATAL_FAILURE(copiedBefore("copié avant"));

    EXPECT_EQ(test::await(insertion.pasteWhenKeysReleased(QStringLiteral("ls -la ~/été"))), PasteOutcome::pasted);
    ASSERT_TRUE(test::spinUntil([&] { return xterm.typed() == QByteArray("ls -la ~/été"); }, 5s))
        << xterm.typed().toStdString();
    EXPECT_EQ(selectionAs("primary"), QByteArray("ls -la ~/été"));
    ASSERT_TRUE(test::spinUntil([&] { return selectionAs("clipboard") == QByteArray("copié avant"); }, 3s))
        << "what was copied before comes back once xterm has the text";
}

// mate-terminal (GTK's VTE) looks at the formats of each new owner of the clipboard as it takes
// it, and pastes on Ctrl+Shift+V only when the last formats it saw hold text: after a picture, a
// keystroke that reached it before it had looked at ours pasted nothing. Both roads of a paste,
// the dictation's and the phone link's, several times over, each over a picture.
TEST_F(TerminalPasteX11Test, TheTextReachesTheProgramInsideMateTerminalOverAPictureOnTheClipboard)
{
    test::TerminalWindow mate(test::TerminalWindow::Program::mateTerminal);
    ASSERT_TRUE(mate.show()) << "Debian's mate-terminal is installed";
    ASSERT_TRUE(keyboard.isTrusted());
    QByteArray expected;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(test::imageCopiedBefore());
        const QString text = QStringLiteral("echo %1 ").arg(i);
        const bool dictated = i % 2 == 0;
        const PasteOutcome outcome = dictated ? test::await(insertion.pasteWhenKeysReleased(text))
                                              : test::await(insertion.pasteIntoFrontmostAppAndTell(text));
        expected += text.toUtf8();
        EXPECT_EQ(outcome, PasteOutcome::pasted) << "paste " << i << (dictated ? " (dictation)" : " (phone)");
        ASSERT_TRUE(test::spinUntil([&] { return mate.typed() == expected; }, 5s))
            << "paste " << i << ": " << mate.typed().toStdString();
        ASSERT_TRUE(test::spinUntil([] { return test::clipboardTargets().contains("image/png"); }, 3s))
            << "the picture comes back once the terminal has the text";
    }
}

// A terminal unknown to us gets Ctrl+V, which it hands to its program as ^V: it never asks for
// the text, so the paste is not said done and the text stays on the clipboard for the user.
TEST_F(TerminalPasteX11Test, ATerminalThatIgnoresTheKeystrokeLeavesTheTextOnTheClipboard)
{
    test::TerminalWindow unknown(QStringLiteral("Nimbus"));
    ASSERT_TRUE(unknown.show()) << "Debian's xterm is installed";
    ASSERT_NO_FATAL_FAILURE(copiedBefore("copié avant"));

    EXPECT_EQ(test::await(insertion.pasteWhenKeysReleased(QStringLiteral("make install"))), PasteOutcome::unconfirmed);
    EXPECT_EQ(unknown.typed(), QByteArray("\x16"));
    test::spinFor(TextInsertion::restoreDelay + 300ms);
    EXPECT_EQ(selectionAs("clipboard"), QByteArray("make install")) << "the old content never comes back over it";

    // The phone link's paste, which does not wait for the verdict, leaves it there too.
    ASSERT_TRUE(test::await(insertion.pasteIntoFrontmostApp(QStringLiteral("make check"))));
    test::spinFor(TextInsertion::readWait + 300ms);
    EXPECT_EQ(selectionAs("clipboard"), QByteArray("make check"));
}

} // namespace tirn
