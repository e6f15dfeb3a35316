// The user presses the dictation shortcut a tenth of a second after the real program was
// launched (at login, autostarted, while the session's other programs start too): that press
// starts a dictation, on cores busy with other work, launch after launch. The press holds the
// keys as a hand does, a moment. The program is launched once before, unpressed, so that what is
// measured is its own start-up rather than the first reading of its libraries from the disk. On
// an X server of the test's own, from the virtual microphone.
#include "RealProgramDictation.h"
#include "dictation/RecordingsFolder.h"

#include <QProcess>

#include <algorithm>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>
#include <sched.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Two of the cores this test may use, as a list for taskset.
QString twoOfOurCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    QStringList cores;
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE && cores.size() < 2; ++cpu)
            if (CPU_ISSET(cpu, &allowed))
                cores << QString::number(cpu);
    return cores.join(QLatin1Char(','));
}

// The end of the program's debug log, for a launch that went wrong.
QString lastLogLines()
{
    const QStringList lines = test::debugLogLinesContaining(QString());
    return lines.mid(std::max<qsizetype>(0, lines.size() - 40)).join(QLatin1Char('\n'));
}

// One busy loop on each of `cores`, for as long as it lives.
class BusyCores {
public:
    explicit BusyCores(const QString& cores)
    {
        for (const QString& core : cores.split(QLatin1Char(','))) {
            auto loop = std::make_unique<QProcess>();
            loop->start(QStringLiteral("taskset"),
                        {QStringLiteral("-c"), core, QStringLiteral("sh"), QStringLiteral("-c"),
                         QStringLiteral("while :; do :; done")});
            loop->waitForStarted(5000);
            m_loops.push_back(std::move(loop));
        }
    }
    ~BusyCores()
    {
        for (auto& loop : m_loops) {
            loop->kill();
            loop->waitForFinished(5000);
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_loops;
};

} // namespace

class FirstPressOfALaunchEndToEndTest : public ::testing::Test, protected test::RealProgramDictation {
protected:
    void SetUp() override
    {
        prepare();
        feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::sine(1.0, 0.3));
        ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
    }

    void TearDown() override { feeder.reset(); }

    // The user's press: the keys go down together and are let go of a moment later.
    bool pressAsAHandDoes() const
    {
        const QString keys = QStringLiteral("super+alt+d");
        if (!display.xdotool({QStringLiteral("keydown"), keys}))
            return false;
        std::this_thread::sleep_for(test::scaled(150ms));
        return display.xdotool({QStringLiteral("keyup"), keys}).has_value();
    }
};

TEST_F(FirstPressOfALaunchEndToEndTest, APressATenthOfASecondAfterTheLaunchStartsADictationOnBusyCores)
{
    const QString cores = twoOfOurCores();
    ASSERT_FALSE(cores.isEmpty());
    const BusyCores busy(cores);
    {
        test::AppProcess warmUp;
        launch(warmUp);
        ASSERT_TRUE(warmUp.sendSignal(SIGKILL));
        ASSERT_TRUE(warmUp.waitForExit(10s));
        ASSERT_TRUE(QDir(RecordingsFolder::root()).removeRecursively());
    }
    for (int launch = 1; launch <= 20; ++launch) {
        SCOPED_TRACE(launch);
        test::AppProcess app;
        configure(app);
        app.runThrough({QStringLiteral("taskset"), QStringLiteral("-c"), cores});
        app.start();
        // A tenth of a second (longer for a build that runs slower as a whole).
        std::this_thread::sleep_for(test::scaled(100ms));
        ASSERT_TRUE(pressAsAHandDoes());
        ASSERT_TRUE(test::spinUntil([] { return !recordingsLeft().isEmpty(); }, 30s))
            << "the press made during the start-up started nothing; the log ends:\n"
            << qPrintable(lastLogLines());
        ASSERT_TRUE(app.sendSignal(SIGKILL));
        ASSERT_TRUE(app.waitForExit(10s));
        // The next launch starts from a clean slate: nothing of this one waits to be queued.
        ASSERT_TRUE(QDir(RecordingsFolder::root()).removeRecursively());
    }
}

} // namespace tirn
