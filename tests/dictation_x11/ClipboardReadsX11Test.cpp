// Against the session's real X server: who read what this process put on the clipboard, as a
// paste needs to know it.
#include "base/WorkerPool.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/X11ClipboardReader.h"
#include "support/Await.h"
#include "support/OtherProgramWindows.h"
#include "support/RunProgram.h"

#include <QFuture>
#include <QtConcurrent>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

// Some programs read the clipboard over a display connection other than their windows' (a
// terminal's clipboard library, for one): the program is known by its process.
TEST(ClipboardReadsX11Test, AReadCountsForTheProgramBehindTheWindowWhateverItsConnection)
{
    QtClipboard clipboard;
    test::OtherProgramWindows program; // this process, over a connection of its own
    const xcb_window_t window = program.createWindow("lecteur", "Lecteur");
    ASSERT_NE(window, xcb_window_t(XCB_WINDOW_NONE));
    clipboard.setContent(ClipboardContent::fromText(QStringLiteral("à lire")));
    const quint64 mark = clipboard.readMark();
    EXPECT_FALSE(clipboard.readByProgramOf(window, mark));

    // Another program (xclip) reads it: not the window's.
    EXPECT_EQ(test::runProgram(QStringLiteral("xclip"),
                               {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}),
              QByteArray("à lire"));
    EXPECT_FALSE(clipboard.readByProgramOf(window, mark));

    // The window's own process reads it over yet another connection: its paste.
    QFuture<X11ClipboardReader::TextRead> reading = QtConcurrent::run(&workerPool(), [] {
        return X11ClipboardReader::readText({}, "CLIPBOARD", std::chrono::milliseconds(3000), 1024);
    });
    ASSERT_TRUE(test::spinUntil([&] { return reading.isFinished(); }, 5s));
    EXPECT_EQ(reading.result().text, QStringLiteral("à lire"));
    EXPECT_TRUE(clipboard.readByProgramOf(window, mark));
    EXPECT_FALSE(clipboard.readByProgramOf(window, clipboard.readMark())) << "nothing read since a later mark";
}

} // namespace tirn
