// The launch as the user sees it: from `TirnApp::start()` to the main window painted,
// with an empty store and with histories of 1,000 to 100,000 dictations, on the session's X
// server and offscreen, and the memory the running application holds once idle. Each launch is a fresh process (tirn_startup_probe) in folders of its own.
#include "support/BenchStats.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <ctime>
#include <map>

#include <gtest/gtest.h>

namespace tirn {

namespace {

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
        const QString root = test::TestEnvironment::root() + QStringLiteral("/startup-") + QLatin1String(s.name);
        environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [variable, folder] :
             {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
              std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"HOME", "home"}}) {
            const QString path = root + QLatin1Char('/') + QLatin1String(folder);
            ASSERT_TRUE(QDir().mkpath(path));
            environment.insert(QLatin1String(variable), path);
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QLatin1String(s.platform));
    }

    // Runs the probe to its end; its standard output.
    QString runProbe(const QStringList& arguments)
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        QProcessEnvironment env = environment;
        env.insert(QStringLiteral("TIRN_BENCH_LAUNCHED_AT_MS"),
                   QString::number(double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6, 'f', 3));
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(TIRN_STARTUP_PROBE), arguments);
        EXPECT_TRUE(probe.waitForFinished(180000));
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
        return QString::fromUtf8(probe.readAllStandardOutput());
    }

    // The figures of one launch, by name.
    std::map<QString, double> launch()
    {
        std::map<QString, double> figures;
        const QString out = runProbe({QStringLiteral("launch")});
        const QString line = out.split(QLatin1Char('\n')).filter(QStringLiteral("tirn-startup ")).value(0);
        EXPECT_FALSE(line.isEmpty()) << out.toStdString();
        static const QRegularExpression pair(QStringLiteral("(\\w+)=([-0-9.e]+)"));
        for (auto it = pair.globalMatch(line); it.hasNext();) {
            const auto m = it.next();
            figures[m.captured(1)] = m.captured(2).toDouble();
        }
        return figures;
    }
};

} // namespace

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
