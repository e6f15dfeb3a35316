// The real program dictates while the program that holds the clipboard never answers (it took
// the clipboard, then was stopped): its window answers throughout the stop and the paste, and the
// text still reaches the Tk window in front.
#include "RealProgramDictation.h"

#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// xclip holding a text on the display's clipboard, in the foreground, so that it can be stopped.
class StoppedClipboardOwner {
public:
    explicit StoppedClipboardOwner(const test::PrivateDisplay& display) : m_display(display) {}
    ~StoppedClipboardOwner()
    {
        if (m_xclip.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_xclip.processId()), SIGCONT);
        m_xclip.kill();
        m_xclip.waitForFinished(5000);
    }
    StoppedClipboardOwner(const StoppedClipboardOwner&) = delete;
    StoppedClipboardOwner& operator=(const StoppedClipboardOwner&) = delete;

    // True once it holds `text` and has been stopped.
    bool takeAndStop(const QByteArray& text)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display.name());
        m_xclip.setProcessEnvironment(environment);
        m_xclip.start(QStringLiteral("xclip"),
                      {QStringLiteral("-quiet"), QStringLiteral("-i"), QStringLiteral("-selection"),
                       QStringLiteral("clipboard")});
        if (!m_xclip.waitForStarted(5000))
            return false;
        m_xclip.write(text);
        m_xclip.closeWriteChannel();
        const bool holds = test::spinUntil(
            [&] {
                return test::PrivateDisplay::runOn(
                           m_display.name(), QStringLiteral("xclip"),
                           {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")})
                    == QString::fromUtf8(text);
            },
            10s);
        return holds && m_xclip.state() == QProcess::Running && ::kill(pid_t(m_xclip.processId()), SIGSTOP) == 0;
    }

private:
    const test::PrivateDisplay& m_display;
    QProcess m_xclip;
};

} // namespace

class HungClipboardOwnerEndToEndTest : public test::DictationIntoATkWindow {};

TEST_F(HungClipboardOwnerEndToEndTest, TheWindowAnswersThroughTheStopAndThePaste)
{
    StoppedClipboardOwner owner(display);
    test::AppProcess app;
    const std::unique_ptr<test::WindowPing> ping =
        sayTheSentenceBehind(target, app, [&] { return owner.takeAndStop("copié puis figé"); });
    ASSERT_TRUE(ping) << "xclip holds the clipboard, then stops";

    ping->start(5ms);
    const std::optional<qint64> pastedAfter = stopAndAwaitThePaste(target);
    ASSERT_TRUE(pastedAfter);
    // The paste's keystroke and the program in front's read of the text are over.
    test::spinFor(300ms);
    ping->stop();
    feeder.reset();
    reportAnswers(*ping, *pastedAfter);
    EXPECT_GT(ping->answers(), 20) << "the window answered throughout";
    EXPECT_LT(ping->longestMs(), 50) << "the window waited for the owner that never answers";
    EXPECT_LT(*pastedAfter, 2000) << "the owner held the text back";
}

} // namespace tirn
