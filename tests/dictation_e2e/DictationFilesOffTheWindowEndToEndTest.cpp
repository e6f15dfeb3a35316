// The real program ends a dictation into another program's window: the files the dictation had
// while it was under way (its recording, the recording's tail, its description) go once it is
// kept, and not from the window's thread, which the text's paste needs at that moment (a removal
// waits for the disk, and for a long while on a file system that discards what it frees).
#include "RealProgramDictation.h"
#include "support/TestEnvironment.h"
#include "support/ThreadFileCalls.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

class DictationFilesOffTheWindowEndToEndTest : public test::DictationIntoATkWindow {};

TEST_F(DictationFilesOffTheWindowEndToEndTest, TheDictationsFilesGoOffTheWindowsThread)
{
    test::AppProcess app;
    const std::unique_ptr<test::WindowPing> ping = sayTheSentenceBehind(target, app);
    if (!ping)
        return;
    ASSERT_FALSE(test::recordingFilesLeft(QStringLiteral("tirn-recording-*.json")).isEmpty())
        << "the dictation under way is described beside its recording";

    // The program's window thread is the one the process is named by.
    test::ThreadFileCalls windowThread;
    ASSERT_TRUE(windowThread.start(pid_t(app.processId()), test::TestEnvironment::root() + QStringLiteral("/calls")))
        << "strace watches the program's window thread";
    ASSERT_TRUE(stopAndAwaitThePaste(target));
    // The dictation is kept, then its files go.
    EXPECT_TRUE(
        test::spinUntil([] { return test::recordingFilesLeft(QStringLiteral("tirn-recording-*")).isEmpty(); }, 10s))
        << test::recordingFilesLeft(QStringLiteral("tirn-recording-*")).join(QLatin1Char(' ')).toStdString();
    test::spinFor(300ms);
    const QStringList calls = windowThread.stop();
    feeder.reset();
    static const QRegularExpression removal(QStringLiteral("unlink.*tirn-recording-"));
    EXPECT_TRUE(calls.filter(removal).isEmpty()) << calls.filter(removal).join(QLatin1Char('\n')).toStdString();
}

} // namespace tirn
