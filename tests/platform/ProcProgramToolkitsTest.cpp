// A program's toolkit told by the libraries its process maps: from samples of /proc/<pid>/maps as
// this machine's programs map them, and from real processes.
#include "platform/linux/ProcProgramToolkits.h"

#include "support/Await.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// One line of a process's maps for the file at `path`.
QByteArray mapsLine(const char* path)
{
    // The fields are the address range, rights, offset, device, inode and path. The path comes
    // last and runs to the end of the line, so it can hold spaces or end in " (deleted)", as two
    // of the cases below do.
    return QByteArray("7f3a1c200000-7f3a1c3b1000 r-xp 00028000 08:01 1835412                    ") + path + '\n';
}

// What every X11 program maps, Tk's wish and xterm included: libX11 loads libXcursor, which maps
// libXfixes.
const QByteArray xlibMaps =
    QByteArray("55d0c8a00000-55d0c8a21000 rw-p 00000000 00:00 0                          [heap]\n")
    + mapsLine("/usr/lib/x86_64-linux-gnu/libxcb.so.1.1.0") + mapsLine("/usr/lib/x86_64-linux-gnu/libX11.so.6.4.0")
    + mapsLine("/usr/lib/x86_64-linux-gnu/libXext.so.6.4.0") + mapsLine("/usr/lib/x86_64-linux-gnu/libXfixes.so.3.1.0")
    + mapsLine("/usr/lib/x86_64-linux-gnu/libXcursor.so.1.0.2")
    + QByteArray("7ffc4a1e9000-7ffc4a20a000 rw-p 00000000 00:00 0                          [stack]\n");

} // namespace

// Each toolkit is added to the same Xlib base, which alone answers false, so only the added line
// can turn the answer to true. The gtk30.mo row shows that a mapped file with gtk in its name is
// not enough: it has to be the library.
TEST(ProcProgramToolkitsTest, TheToolkitsThatFollowTheClipboardsOwnerAreToldByTheirLibraries)
{
    struct Case {
        const char* what;
        // No value stands for maps that could not be read, which is different from maps that were
        // read and name no toolkit.
        std::optional<QByteArray> maps;
        // Three answers: true, false, and no value when nothing can be said. Unreadable maps must
        // not come out as false.
        std::optional<bool> follows;
    } cases[] = {
        {"GTK 3 (mate-terminal)", xlibMaps + mapsLine("/usr/lib/x86_64-linux-gnu/libgtk-3.so.0.2406.32"), true},
        {"GTK 2", xlibMaps + mapsLine("/usr/lib/x86_64-linux-gnu/libgtk-x11-2.0.so.0.2400.33"), true},
        {"GTK 4", xlibMaps + mapsLine("/usr/lib/x86_64-linux-gnu/libgtk-4.so.1.1000.0"), true},
        {"Qt 6", xlibMaps + mapsLine("/usr/lib/x86_64-linux-gnu/libQt6Gui.so.6.4.2"), true},
        {"Qt 5", xlibMaps + mapsLine("/usr/lib/x86_64-linux-gnu/libQt5Gui.so.5.15.8"), true},
        {"Java's X11 toolkit", xlibMaps + mapsLine("/usr/lib/jvm/java-17-openjdk-amd64/lib/libawt_xawt.so"), true},
        {"GTK in a bundle whose folder has a space", xlibMaps + mapsLine("/tmp/.mount_My App/usr/lib/libgtk-3.so.0"),
         true},
        {"GTK replaced on disk since it was loaded",
         xlibMaps + mapsLine("/usr/lib/x86_64-linux-gnu/libgtk-3.so.0.2406.32 (deleted)"), true},
        {"Tk (wish)", xlibMaps + mapsLine("/usr/lib/x86_64-linux-gnu/libtk8.6.so"), false},
        {"xterm (Xaw)",
         xlibMaps + mapsLine("/usr/lib/x86_64-linux-gnu/libXt.so.6.0.0")
             + mapsLine("/usr/lib/x86_64-linux-gnu/libXaw7.so.7.0.0")
             + mapsLine("/usr/lib/x86_64-linux-gnu/libXmu.so.6.2.0"),
         false},
        {"GTK's data files only", xlibMaps + mapsLine("/usr/share/locale/fr/LC_MESSAGES/gtk30.mo"), false},
        {"a plain Xlib program", xlibMaps, false},
        {"maps that could not be read", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcProgramToolkits::followsFromMaps(c.maps), c.follows) << c.what;
}

// The name sits in parentheses and may itself hold spaces and parentheses, so fields can be
// counted reliably only from the last closing one. In "77 (a (b) c) R 1 77 ..." the state R is the
// first value after it and the start time, 123, the twentieth. A line with fewer values, or with
// no parentheses, gives no value.
TEST(ProcProgramToolkitsTest, TheStartTimeIsReadAfterTheCommandsNameWhateverItHolds)
{
    struct Case {
        const char* what;
        QByteArray stat;
        std::optional<quint64> start;
    } cases[] = {
        {"a plain name", "4242 (wish) S 1 4242 4242 0 -1 4194560 1510 0 0 0 3 1 0 0 20 0 2 0 987654 230000000 5000",
         987654},
        {"a name with spaces and parentheses",
         "77 (a (b) c) R 1 77 77 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 123 1000 10", 123},
        {"cut short", "77 (sh) S 1 77", std::nullopt},
        {"no name", "77 sh S 1 77 77 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 123 1000 10", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcProgramToolkits::startTimeFromStat(c.stat), c.start) << c.what;
}

// Real processes of this machine: the test itself (Qt's, with its GUI library), a program made
// with no toolkit, and a process that no longer exists.
TEST(ProcProgramToolkitsTest, RealProcessesAreLookedAtOffTheMainThread)
{
    // Sleeps far longer than the test waits, so its maps are still there to be read when the look
    // takes place.
    QProcess plain;
    plain.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    // The process id used in the cases below exists only once the program has started.
    ASSERT_TRUE(plain.waitForStarted());
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForFinished());

    ProcProgramToolkits toolkits;
    struct Case {
        const char* what;
        quint64 window;
        qint64 process;
        std::optional<bool> follows;
    } cases[] = {
        {"this Qt program", 1, QCoreApplication::applicationPid(), true},
        {"a program with no toolkit", 2, plain.processId(), false},
        {"a process that has ended", 3, gone.processId(), std::nullopt},
    };
    // Asking does not start a look: the answer stays empty until lookAt has been called and has
    // had time to finish. Each case has its own window number, so one answer cannot stand in for
    // another.
    for (const Case& c : cases) {
        EXPECT_EQ(toolkits.followsClipboardOwner(c.window, c.process), std::nullopt) << c.what << ": not looked at yet";
        toolkits.lookAt(c.window, c.process);
    }
    // lookAt hands nothing back to its caller, so the answers are asked for again after this wait.
    test::spinFor(500ms);
    for (const Case& c : cases)
        EXPECT_EQ(toolkits.followsClipboardOwner(c.window, c.process), c.follows) << c.what;
    // Both halves were looked at, but in different pairs: window 2 with sleep, and this process
    // with window 1. An answer holds for the pair, so a window number that passes to another
    // program does not bring the old answer along.
    EXPECT_EQ(toolkits.followsClipboardOwner(2, QCoreApplication::applicationPid()), std::nullopt)
        << "another program behind the same window is not taken for the one looked at";
    // Ends sleep now instead of leaving it to run out its 30 seconds, and waits so that the
    // QProcess is not destroyed with its program still running.
    plain.kill();
    plain.waitForFinished();
}

} // namespace tirn
