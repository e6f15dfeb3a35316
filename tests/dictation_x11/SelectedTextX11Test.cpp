// Against the session's real X server: which PRIMARY selection counts as the selected text.
#include "platform/linux/X11SelectedTextReader.h"
#include "support/Await.h"
#include "support/FocusedTextWindow.h"
#include "support/OtherProgramWindows.h"
#include "support/X11ClipboardOwner.h"
#include "support/Xdotool.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

const QString othersText = QStringLiteral("texte surligné ailleurs");

// Another program that highlighted some text earlier and still offers it.
class OtherProgramSelection {
public:
    OtherProgramSelection()
    {
        m_xclip.start(
            QStringLiteral("xclip"),
            {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("primary"), QStringLiteral("-i")});
        m_xclip.waitForStarted();
        m_xclip.write(othersText.toUtf8());
        m_xclip.closeWriteChannel();
    }
    ~OtherProgramSelection()
    {
        m_xclip.kill();
        m_xclip.waitForFinished();
    }

    // True once the program holds the selection.
    bool offered()
    {
        return test::spinUntil([] { return QApplication::clipboard()->text(QClipboard::Selection) == othersText; }, 5s);
    }

private:
    QProcess m_xclip;
};

std::optional<QString> selectedText()
{
    X11SelectedTextReader reader;
    const auto read = test::await(reader.selectedText());
    EXPECT_TRUE(read.has_value());
    return read ? *read : std::nullopt;
}

} // namespace

TEST(SelectedTextX11Test, AHighlightLeftInAnotherProgramIsNoSelectionButTheActiveWindowsOwnIs)
{
    test::FocusedTextWindow focused;
    ASSERT_TRUE(focused.show());
    OtherProgramSelection other;
    ASSERT_TRUE(other.offered()) << "xclip holds the selection";
    EXPECT_EQ(selectedText(), std::nullopt);

    focused.edit->setText(QStringLiteral("choisi ici"));
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(test::spinUntil([&] { return focused.edit->hasSelectedText(); }, 5s));
    ASSERT_TRUE(test::spinUntil(
        [] { return QApplication::clipboard()->text(QClipboard::Selection) == QStringLiteral("choisi ici"); }, 5s));
    EXPECT_EQ(selectedText(), QStringLiteral("choisi ici"));
}

TEST(SelectedTextX11Test, AnotherProgramsSelectionCountsWhileItsWindowIsActive)
{
    // A program with a window of its own, whose highlight is offered by another of its windows.
    test::X11ClipboardOwner program({{"UTF8_STRING", othersText.toUtf8()}}, {"UTF8_STRING"}, true, "PRIMARY");
    ASSERT_TRUE(program.take());
    test::OtherProgramWindows programWindows(program.connection());
    const xcb_window_t programWindow = programWindows.createWindow("lecteur", "LecteurExemple");
    ASSERT_TRUE(programWindow) << "the window manager takes the window in";
    test::OtherProgramWindows others;
    ASSERT_EQ(others.primaryOwner(), program.window());

    ASSERT_TRUE(others.activate(programWindow));
    EXPECT_EQ(selectedText(), othersText);

    ASSERT_TRUE(others.activate(others.createWindow("editeur", "EditeurExemple")));
    EXPECT_EQ(selectedText(), std::nullopt);
}

TEST(SelectedTextX11Test, AnOwnerThatNeverAnswersCostsTheReadItsDeadlineAndNeverTheWindow)
{
    // The user types in a window of this program while the selection is read.
    test::FocusedTextWindow focused;
    ASSERT_TRUE(focused.show());
    // A program, active, whose highlight is offered but never delivered: it is hung.
    test::X11ClipboardOwner hung({{"UTF8_STRING", "jamais livré"}}, {}, false, "PRIMARY");
    ASSERT_TRUE(hung.take());
    test::OtherProgramWindows hungWindows(hung.connection());
    ASSERT_TRUE(hungWindows.activate(hungWindows.createWindow("fige", "Fige")));

    QElapsedTimer clock;
    clock.start();
    X11SelectedTextReader reader;
    QCoro::Task<Expected<std::optional<QString>, Failure>> reading = reader.selectedText();
    ASSERT_TRUE(test::spinUntil([&] { return hung.requestsSeen() >= 1; }, 5s)) << "the owner was asked";
    // Meanwhile the user goes back to this program's window and types.
    ASSERT_TRUE(hungWindows.activate(xcb_window_t(focused.window.winId())));
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("x")));
    EXPECT_TRUE(test::spinUntil([&] { return focused.edit->text() == QStringLiteral("x"); }, 1s))
        << "the keys typed meanwhile wait for the read";
    const auto read = test::await(std::move(reading));

    EXPECT_LT(clock.elapsed(), (X11SelectedTextReader::readDeadline + 2s).count());
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().localizedDescription(), X11SelectedTextReader::unansweredDescription());
}

} // namespace tirn
