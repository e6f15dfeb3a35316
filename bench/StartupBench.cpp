// The launch as the user sees it: the real program, from its process's start to its first
// window on the screen of the session's X server, with an empty store, a history of 100,000
// dictations and such a history written by an earlier version (without its search index),
// on every core and on one. Then the launch from the inside: from `TirnApp::start()` to the
// main window painted, with histories of 1,000 to 100,000 dictations, on the X server and
// offscreen, and the memory the running application holds once idle. Each launch is a fresh
// process (`tirn`, or tirn_startup_probe for the inside figures) in folders of its own.
#include "support/BenchStats.h"
#include "support/ProbeLaunch.h"
#include "support/ProcessFigures.h"
#include "support/TestEnvironment.h"
#include "support/WindowShownWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <ctime>
#include <map>

#include <gtest/gtest.h>

namespace tirn {

namespace {

// Runs the probe to its end in `environment`; its standard output.
QString runProbe(QProcessEnvironment environment, const QStringList& arguments)
{
    environment.insert(QStringLiteral("TIRN_BENCH_LAUNCHED_AT_MS"),
                       QString::number(bench::WindowShownWatch::monotonicMs(), 'f', 3));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(TIRN_STARTUP_PROBE), arguments);
    EXPECT_TRUE(probe.waitForFinished(180000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    return QString::fromUtf8(probe.readAllStandardOutput());
}

struct Scenario {
    const char* name;
    int history;          // dictations in the store before the launch
    const char* platform; // Qt platform plugin
};

class StartupBench : public ::testing::TestWithParam<Scenario> {
protected:
    QProcessEnvironment environment;

    void SetUp() override
    {
        const Scenario& s = GetParam();
        if (QLatin1String(s.platform) == QLatin1String("xcb") && qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X server in this session";
        environment = bench::launchEnvironment(test::TestEnvironment::root() + QStringLiteral("/startup-")
                                                   + QLatin1String(s.name),
                                               QLatin1String(s.platform));
    }

    QString runProbe(const QStringList& arguments) { return tirn::runProbe(environment, arguments); }

    // The figures of one launch, by name.
    std::map<QString, double> launch()
    {
        const QString out = runProbe({QStringLiteral("launch")});
        std::map<QString, double> figures = bench::figuresOf(out, QStringLiteral("tirn-startup"));
        EXPECT_FALSE(figures.empty()) << out.toStdString();
        return figures;
    }
};

// Keeps the program running until its start-up work is done: until it used at most two ticks
// of processor time in a second, two minutes at most.
void untilSettled(QProcess& program)
{
    QElapsedTimer limit;
    limit.start();
    qint64 before = bench::processorTicks(program.processId());
    while (limit.elapsed() < 120000 && program.state() == QProcess::Running) {
        QThread::msleep(1000);
        QCoreApplication::processEvents();
        const qint64 now = bench::processorTicks(program.processId());
        if (now < 0 || now - before <= 2)
            return;
        before = now;
    }
}

// Starts the program (on the one processor `cpu` when given) and waits for its first window on
// the screen; `whileShown` then runs with the program still running, which then ends as at a
// logout. The milliseconds from the process's start to its window; nothing without a window.
std::optional<double> launchProgram(const QProcessEnvironment& environment, const QString& errorLog,
                                    std::optional<int> cpu = std::nullopt,
                                    const std::function<void(QProcess&)>& whileShown = {})
{
    bench::WindowShownWatch watch;
    if (!watch.connected())
        return std::nullopt;
    QProcess program;
    // $TIRN_BENCH_APP runs another build of the program, to compare two builds in one run.
    const QString other = qEnvironmentVariable("TIRN_BENCH_APP");
    program.setProgram(other.isEmpty() ? QStringLiteral(TIRN_APP_BINARY) : other);
    program.setProcessEnvironment(environment);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(errorLog, QIODevice::Append);
    if (cpu)
        bench::runOnProcessor(program, *cpu);
    const double startedAt = bench::WindowShownWatch::monotonicMs();
    program.start();
    std::optional<double> shownAt;
    if (program.waitForStarted(10000))
        shownAt = watch.waitForWindowOf(program.processId(), std::chrono::seconds(30), [&program] {
            QCoreApplication::processEvents();
            return program.state() == QProcess::Running;
        });
    if (shownAt && whileShown)
        whileShown(program);
    program.terminate();
    if (!program.waitForFinished(15000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    if (!shownAt)
        return std::nullopt;
    return *shownAt - startedAt;
}

// A store the program is launched on, in folders of its own.
struct LaunchedStore {
    const char* name;
    int history;
    // Written by an earlier version: each launch starts from the same file, its rows still to
    // be brought in, as the upgrade of the launch before was cut short by its end.
    bool earlierVersion;
    QProcessEnvironment environment = {};
    QString errorLog = {};
    QString storeFile = {};
    QString pristineCopy = {};
};

bool putBackPristineCopy(const LaunchedStore& store)
{
    for (const QString& file :
         {store.storeFile, store.storeFile + QStringLiteral("-wal"), store.storeFile + QStringLiteral("-shm")})
        QFile::remove(file);
    return QFile::copy(store.pristineCopy, store.storeFile);
}

} // namespace

// What a person sees, and what a measurement from outside the program reads: the real program,
// from the start of its process to its first window mapped on the screen. The stores take turns,
// so that a machine busier at one moment weighs on each alike.
TEST(StartupWindowBench, ProcessStartToWindowShown)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server in this session";
    std::vector<LaunchedStore> stores = {
        {"emptyStore", 0, false}, {"history100000", 100000, false}, {"earlierVersion100000", 100000, true}};
    for (LaunchedStore& store : stores) {
        const QString root = test::TestEnvironment::root() + QStringLiteral("/window-") + QLatin1String(store.name);
        store.environment = bench::launchEnvironment(root, QStringLiteral("xcb"));
        store.errorLog = root + QStringLiteral("/stderr.log");
        if (store.history > 0) {
            QProcessEnvironment seeding = store.environment;
            seeding.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            runProbe(seeding, {QStringLiteral("populate"), QString::number(store.history)});
        }
        // The very first launch also creates the store's defaults and runs the launch
        // maintenance: it is noted apart, and runs to its end.
        const auto first = launchProgram(store.environment, store.errorLog, std::nullopt, untilSettled);
        ASSERT_TRUE(first) << store.name << ": no window; see " << store.errorLog.toStdString();
        bench::note(QStringLiteral("startup.windowShown.%1.firstLaunch").arg(QLatin1String(store.name)), *first,
                    QStringLiteral("ms"));
        EXPECT_LT(*first, 2000.0) << store.name
                                  << ": the first launch shows its window within 2 s, whatever its "
                                     "store still needs";
        if (store.earlierVersion) {
            QProcessEnvironment seeding = store.environment;
            seeding.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            const QString out = runProbe(seeding, {QStringLiteral("unindex")});
            store.storeFile = out.split(QLatin1Char('\n')).filter(QStringLiteral("tirn-store ")).value(0).mid(11);
            ASSERT_TRUE(QFile::exists(store.storeFile)) << out.toStdString();
            store.pristineCopy = root + QStringLiteral("/earlier-version.store");
            ASSERT_TRUE(QFile::copy(store.storeFile, store.pristineCopy));
        }
    }

    const int processor = bench::lastAllowedProcessor();
    std::map<QString, bench::Samples> shown;
    const auto key = [](const LaunchedStore& store, bool oneCore) {
        return QLatin1String(store.name) + (oneCore ? QStringLiteral(".oneCore") : QString());
    };
    const int runs = bench::runCount(7);
    for (int i = 0; i < runs; ++i) {
        for (const bool oneCore : {false, true}) {
            for (const LaunchedStore& store : stores) {
                if (store.earlierVersion) {
                    ASSERT_TRUE(putBackPristineCopy(store));
                }
                const auto ms = launchProgram(store.environment, store.errorLog,
                                              oneCore ? std::optional<int>(processor) : std::nullopt);
                ASSERT_TRUE(ms) << store.name << ": no window; see " << store.errorLog.toStdString();
                shown[key(store, oneCore)].add(*ms);
            }
        }
    }

    for (const bool oneCore : {false, true}) {
        const bench::Samples& empty = shown[key(stores[0], oneCore)];
        for (const LaunchedStore& store : stores) {
            const bench::Samples& samples = shown[key(store, oneCore)];
            const QString name = QStringLiteral("startup.windowShown.") + key(store, oneCore);
            bench::report(name, samples);
            if (store.history == 0)
                continue;
            const double ratio = samples.median() / empty.median();
            bench::note(name + QStringLiteral(".perEmptyStore"), ratio, QStringLiteral("x (medians)"));
            bench::note(name + QStringLiteral(".perEmptyStoreBest"), samples.min() / empty.min(),
                        QStringLiteral("x (best launches)"));
            if (store.earlierVersion) {
                EXPECT_LT(samples.max(), 2000.0) << "every launch on a store of an earlier version shows its window "
                                                    "within 2 s";
            } else {
                EXPECT_LT(ratio, 1.2) << "a long history starts within 1.2 times an empty store's launch";
            }
        }
    }
}

TEST_P(StartupBench, StartToMainWindowPainted)
{
    const Scenario& s = GetParam();
    if (s.history > 0)
        runProbe({QStringLiteral("populate"), QString::number(s.history)});
    const QString name = QStringLiteral("startup.") + QLatin1String(s.name);

    // The very first launch also creates the store's defaults.
    const auto first = launch();
    bench::note(name + QStringLiteral(".firstLaunch.painted"),
                first.count(QStringLiteral("painted")) ? first.at(QStringLiteral("painted")) : 0, QStringLiteral("ms"));

    std::map<QString, bench::Samples> samples;
    const int runs = bench::runCount(7);
    for (int i = 0; i < runs; ++i)
        for (const auto& [key, value] : launch())
            samples[key].add(value);
    for (const char* key : {"start", "presentScenes", "exposed", "painted", "processToStartCall", "processToPainted",
                            "fetchAllDictations", "statsRefresh", "trayRecentDictations"})
        bench::report(name + QLatin1Char('.') + QLatin1String(key), samples[QLatin1String(key)]);
    for (const char* key : {"idleResident"})
        bench::report(name + QLatin1Char('.') + QLatin1String(key), samples[QLatin1String(key)], QStringLiteral("MB"));
}

INSTANTIATE_TEST_SUITE_P(Launch, StartupBench,
                         ::testing::Values(Scenario{"emptyStore_xcb", 0, "xcb"},
                                           Scenario{"history100000_xcb", 100000, "xcb"},
                                           Scenario{"emptyStore_offscreen", 0, "offscreen"},
                                           Scenario{"history1000_offscreen", 1000, "offscreen"},
                                           Scenario{"history10000_offscreen", 10000, "offscreen"},
                                           Scenario{"history100000_offscreen", 100000, "offscreen"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace tirn
