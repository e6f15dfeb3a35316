// The user presses the dictation shortcut a moment after the real program was launched (at
// login, autostarted, while the session's other programs start too): a tenth of a second on
// cores busy with other work, a fifth on one busy core. That press starts a dictation, launch
// after launch, whether it is a quick tap or held a little, and whether the shortcut is the
// default one or one the user chose. The program is launched once before, unpressed, so that what
// is measured is its own start-up rather than the first reading of its libraries from the disk.
// On an X server of the test's own, from the virtual microphone.
#include "RealProgramDictation.h"
#include "base/SettingsSuite.h"
#include "dictation/RecordingsFolder.h"
#include "platform/GlobalShortcuts.h"

#include <QProcess>

#include <algorithm>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>
#include <sched.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// `count` of the cores this test may use, as a list for taskset.
QString ourCores(int count)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    QStringList cores;
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE && cores.size() < count; ++cpu)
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

struct LaunchPress {
    const char* name;
    int busyCores;                // the program runs on these, each with a busy loop
    std::chrono::milliseconds at; // after the program's start
    std::chrono::milliseconds held;
    const char* shortcut; // the user's choice (xdotool's spelling); the default when empty
};

void PrintTo(const LaunchPress& press, std::ostream* os)
{
    *os << press.name;
}

} // namespace

class FirstPressOfALaunchEndToEndTest : public ::testing::TestWithParam<LaunchPress>,
                                        protected test::RealProgramDictation {
protected:
    void SetUp() override
    {
        prepare();
        feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::sine(1.0, 0.3));
        ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
    }

    void TearDown() override { feeder.reset(); }

    // The user's press: a tap, as xdotool types a key, or the keys held down a moment.
    bool pressAsTheUserDoes(const QString& keys) const
    {
        const std::chrono::milliseconds held = GetParam().held;
        if (held == 0ms)
            return display.xdotool({QStringLiteral("key"), keys}).has_value();
        if (!display.xdotool({QStringLiteral("keydown"), keys}))
            return false;
        std::this_thread::sleep_for(held);
        return display.xdotool({QStringLiteral("keyup"), keys}).has_value();
    }
};

TEST_P(FirstPressOfALaunchEndToEndTest, APressMadeAMomentAfterTheLaunchStartsADictation)
{
    const LaunchPress& press = GetParam();
    QString keys = QStringLiteral("super+alt+d");
    if (*press.shortcut) {
        keys = QLatin1String(press.shortcut);
        const std::optional<KeyCombination> chosen = KeyCombination::fromString(keys);
        ASSERT_TRUE(chosen);
        SettingsSuite::standard().setString(GlobalShortcuts::settingsKey(QStringLiteral("toggleDictation")),
                                            chosen->toString());
    }
    const QString cores = ourCores(press.busyCores);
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
        // Longer for a build that runs slower as a whole.
        std::this_thread::sleep_for(test::scaled(press.at));
        ASSERT_TRUE(pressAsTheUserDoes(keys));
        ASSERT_TRUE(test::spinUntil([] { return !recordingsLeft().isEmpty(); }, 30s))
            << "the press made during the start-up started nothing; the log ends:\n"
            << qPrintable(lastLogLines());
        ASSERT_TRUE(app.sendSignal(SIGKILL));
        ASSERT_TRUE(app.waitForExit(10s));
        // The next launch starts from a clean slate: nothing of this one waits to be queued.
        ASSERT_TRUE(QDir(RecordingsFolder::root()).removeRecursively());
    }
}

INSTANTIATE_TEST_SUITE_P(Launch, FirstPressOfALaunchEndToEndTest,
                         ::testing::Values(LaunchPress{"aTapATenthOfASecondAfterOnTwoBusyCores", 2, 100ms, 0ms, ""},
                                           LaunchPress{"aTapAFifthOfASecondAfterOnOneBusyCore", 1, 200ms, 0ms, ""},
                                           LaunchPress{"theUsersOwnShortcutHeldAMomentATenthOfASecondAfter", 2, 100ms,
                                                       80ms, "super+shift+k"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace tirn
