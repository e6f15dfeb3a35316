// The whole road of a dictation as the user meets it: the real program (`tirn`) running on the
// session's X server, dictating from its global shortcut (pressed through XTEST) from the
// virtual microphone into the text field of another program (a Tk window in a process of its
// own), against a speech vendor on loopback that answers at once, or with the system
// recogniser. Timed from the outside, from the moment the server has the stop shortcut's press
// to the text in that field, through the upload's request, the vendor's reply, the clipboard
// changing hands and the paste keystroke reaching the field, with every core, with the
// program on one, and on one that two other programs keep busy. The application's share is
// the whole wait less the vendor's own time.
#include "dictation_audio/MicFeeder.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/BusyLoops.h"
#include "support/ClipboardOwnerWatch.h"
#include "support/FakeHttpServer.h"
#include "support/ForeignTextWindow.h"
#include "support/PackagedSpeech.h"
#include "support/ProbeLaunch.h"
#include "support/TestEnvironment.h"
#include "support/WindowShownWatch.h"
#include "support/X11ClipboardOwner.h"
#include "support/XTestTap.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>

#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

constexpr const char* groqPath = "/openai/v1/audio/transcriptions";
const QString shortcut = QStringLiteral("super+alt+d");
const QString probe = QStringLiteral(TIRN_STARTUP_PROBE);

// The end of what the program wrote to its standard error and to its log.
QString programSaid(const QString& root)
{
    QString said;
    QDirIterator logs(root, {QStringLiteral("stderr.log"), QStringLiteral("*-debug.log")}, QDir::Files,
                      QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        QFile log(logs.next());
        if (log.open(QIODevice::ReadOnly))
            said += log.fileName() + QStringLiteral(":\n") + QString::fromUtf8(log.readAll().right(3000));
    }
    return said;
}

struct Scenario {
    const char* name;
    const char* engine;   // "cloud" or "system"
    int history;          // dictations already in the store
    int utterance;        // seconds of packaged speech (below 10: the short sentence)
    bool oneCore = false; // the program runs on one processor, as under `taskset -c`
    int busyLoops = 0;    // other processes spinning on that processor meanwhile
    // What the user may wait at most, the vendor's time left out: at the 90th percentile, and
    // in any run (none: no goal).
    std::optional<double> goalP90 = std::nullopt;
    std::optional<double> goalMax = std::nullopt;
};

// A vendor that takes a known time of its own, as a real one does, which the application's
// share leaves out.
constexpr auto vendorTime = 30ms;

// One line saying whether the application's share met its goals.
void reportGoal(const QString& name, const bench::Samples& share, const Scenario& s)
{
    if (!s.goalP90 && !s.goalMax)
        return;
    const bool p90Met = !s.goalP90 || share.p90() < *s.goalP90;
    const bool maxMet = !s.goalMax || share.max() < *s.goalMax;
    QString goal;
    if (s.goalP90)
        goal += QStringLiteral("p90 < %1 ms").arg(*s.goalP90);
    if (s.goalMax)
        goal +=
            (goal.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("every run < %1 ms").arg(*s.goalMax);
    std::printf("%-52s goal %s: %s\n", qPrintable(name + QStringLiteral(".applicationShare")), qPrintable(goal),
                p90Met && maxMet ? "within" : "over");
}

} // namespace

class DictationRoadBench : public ::testing::TestWithParam<Scenario> {
protected:
    test::FakeHttpServer server;
    std::mutex mutex;
    std::optional<double> requestAt;
    std::optional<double> replyAt;

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("TIRN_TEST_MIC_PIPE"))
            GTEST_SKIP() << "no X server or virtual microphone in this session";
        server.on(groqPath, [this](const httplib::Request&, httplib::Response& res) {
            const double at = bench::WindowShownWatch::monotonicMs();
            std::this_thread::sleep_for(vendorTime);
            res.status = 200;
            res.set_content(R"({"text": "go forward ten meters"})", "application/json");
            std::lock_guard lock(mutex);
            requestAt = at;
            replyAt = bench::WindowShownWatch::monotonicMs();
        });
    }
};

TEST_P(DictationRoadBench, StopShortcutToTextInAnotherProgram)
{
    const Scenario& s = GetParam();
    const QString root = test::TestEnvironment::root() + QStringLiteral("/road-") + QLatin1String(s.name);
    QProcessEnvironment environment = bench::launchEnvironment(root, QStringLiteral("xcb"));
    environment.insert(QStringLiteral("TIRN_GROQ_BASE_URL"), server.baseUrl());
    QProcessEnvironment offscreen = environment;
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (s.history > 0) {
        ASSERT_TRUE(bench::runToEnd(probe, {QStringLiteral("populate"), QString::number(s.history)}, offscreen));
    }
    ASSERT_TRUE(bench::runToEnd(probe, {QStringLiteral("dictation-setup"), QLatin1String(s.engine)}, offscreen));
    const QByteArray speech = bench::packagedSpeech(s.utterance);
    ASSERT_FALSE(speech.isEmpty()) << "pocketsphinx-testdata is installed";

    bench::XTestTap keys;
    bench::ClipboardOwnerWatch clipboard;
    ASSERT_TRUE(keys.connected() && clipboard.connected());
    QProcess program;
    program.setProgram(QStringLiteral(TIRN_APP_BINARY));
    program.setProcessEnvironment(environment);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(root + QStringLiteral("/stderr.log"));
    if (s.oneCore)
        bench::runOnProcessor(program, bench::lastAllowedProcessor());
    // The other programs of a loaded desktop, taking their share of that processor.
    std::optional<bench::BusyLoops> loops;
    loops.emplace(s.busyLoops, bench::lastAllowedProcessor());
    ASSERT_EQ(loops->running(), s.busyLoops);
    {
        bench::WindowShownWatch watch;
        program.start();
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(watch.waitForWindowOf(program.processId(), 30s, [&] {
            QCoreApplication::processEvents();
            return program.state() == QProcess::Running;
        }));
    }
    // Its start-up work done (the launch upkeep, the engine's warm-up), the user goes back to
    // the program they type into.
    test::spinFor(5s);
    bench::ForeignTextWindow target;
    ASSERT_TRUE(target.show()) << "Tk's wish shows a window in front";

    bench::Samples whole, fromRelease, share, toRequest, replyToClipboard, clipboardToKey, keyToText;
    // The first dictation of the run counts like the others (it is the one a user makes after
    // every launch), and is told apart beside the later ones.
    bench::Samples laterWhole, laterShare;
    std::optional<double> firstWhole, firstShare;
    const int runs = bench::runCount(20);
    std::optional<test::X11ClipboardOwner> copied;
    for (int run = 0; run <= runs; ++run) {
        target.clear();
        // The user copied a text in another program before dictating: it is on the session's
        // clipboard, for the paste to put back.
        copied.emplace(
            QMap<QByteArray, QByteArray>{{"UTF8_STRING", "copié avant la dictée " + QByteArray::number(run)}},
            QList<QByteArray>{"UTF8_STRING"}, true);
        ASSERT_TRUE(copied->take());
        test::MicFeeder feeder(test::MicFeeder::silence(0.3) + speech + test::MicFeeder::silence(30.0));
        ASSERT_TRUE(feeder.startHeld()) << "the session provides the virtual microphone";
        ASSERT_TRUE(keys.tap(shortcut));
        test::spinFor(800ms); // the recording is open
        feeder.release();
        ASSERT_TRUE(
            test::spinUntil([&] { return feeder.playedSeconds() > 0.3 + bench::speechSeconds(speech) + 0.5; }, 90s));
        {
            std::lock_guard lock(mutex);
            requestAt.reset();
            replyAt.reset();
        }
        const auto stop = keys.tap(shortcut);
        ASSERT_TRUE(stop);
        ASSERT_TRUE(test::spinUntil([&] { return target.textAt().has_value(); }, 60s))
            << "no text came (a key " << (target.keyAt() ? "reached" : "never reached")
            << " the field); the program said:\n"
            << programSaid(root).toStdString();
        EXPECT_TRUE(target.text().contains(QStringLiteral("forward"), Qt::CaseInsensitive))
            << target.text().toStdString();
        const double text = *target.textAt();
        const std::optional<double> key = target.keyAt();
        const std::optional<double> owned = clipboard.firstChangeAfter(stop->pressed);
        std::optional<double> request, reply;
        {
            std::lock_guard lock(mutex);
            request = requestAt;
            reply = replyAt;
        }
        {
            whole.add(text - stop->pressed);
            fromRelease.add(text - stop->released);
            const double vendor = request && reply ? *reply - *request : 0;
            share.add(text - stop->pressed - vendor);
            if (run == 0) {
                firstWhole = text - stop->pressed;
                firstShare = text - stop->pressed - vendor;
            } else {
                laterWhole.add(text - stop->pressed);
                laterShare.add(text - stop->pressed - vendor);
            }
            if (request)
                toRequest.add(*request - stop->pressed);
            const double answered = reply.value_or(stop->pressed);
            if (owned)
                replyToClipboard.add(*owned - answered);
            if (owned && key)
                clipboardToKey.add(*key - *owned);
            if (key)
                keyToText.add(text - *key);
            // Each run's road, to tell where a slow run lost its time.
            const auto phase = [](std::optional<double> from, std::optional<double> to) {
                return from && to ? QString::number(*to - *from, 'f', 1) : QStringLiteral("-");
            };
            std::printf("road.%s.run%d whole %.1f toRequest %s vendor %s replyToClipboard %s clipboardToKey %s "
                        "keyToText %s\n",
                        s.name, run, text - stop->pressed, qPrintable(phase(stop->pressed, request)),
                        qPrintable(phase(request, reply)), qPrintable(phase(answered, owned)),
                        qPrintable(phase(owned, key)), qPrintable(phase(key, text)));
        }
        // The dictation ends (finished, then idle) and the next start is allowed.
        test::spinFor(2s);
    }
    program.terminate();
    if (!program.waitForFinished(15000))
        program.kill();
    loops.reset();

    const QString name = QStringLiteral("road.") + QLatin1String(s.name);
    bench::report(name + QStringLiteral(".stopPressToText"), whole);
    bench::report(name + QStringLiteral(".stopReleaseToText"), fromRelease);
    bench::report(name + QStringLiteral(".applicationShare"), share);
    if (!toRequest.empty())
        bench::report(name + QStringLiteral(".stopPressToRequest"), toRequest);
    bench::report(
        name + (toRequest.empty() ? QStringLiteral(".stopPressToClipboard") : QStringLiteral(".replyToClipboard")),
        replyToClipboard);
    bench::report(name + QStringLiteral(".clipboardToPasteKey"), clipboardToKey);
    bench::report(name + QStringLiteral(".pasteKeyToText"), keyToText);
    if (firstWhole && firstShare && !laterShare.empty()) {
        bench::note(name + QStringLiteral(".firstDictation.stopPressToText"), *firstWhole, QStringLiteral("ms"));
        bench::note(name + QStringLiteral(".firstDictation.applicationShare"), *firstShare, QStringLiteral("ms"));
        bench::report(name + QStringLiteral(".laterDictations.stopPressToText"), laterWhole);
        bench::report(name + QStringLiteral(".laterDictations.applicationShare"), laterShare);
    }
    reportGoal(name, share, s);
}

INSTANTIATE_TEST_SUITE_P(Road, DictationRoadBench,
                         ::testing::Values(Scenario{"cloud", "cloud", 0, 0, false, 0, 30.0},
                                           Scenario{"cloudHistory100000", "cloud", 100000, 0, false, 0, 30.0},
                                           Scenario{"system3s", "system", 0, 3, false, 0, 100.0, 1000.0},
                                           Scenario{"system10s", "system", 0, 10, false, 0, 100.0, 1000.0},
                                           Scenario{"system30s", "system", 0, 30, false, 0, 100.0, 1000.0},
                                           Scenario{"cloudOneCore", "cloud", 0, 0, true, 0, 30.0},
                                           Scenario{"cloudOneLoadedCore", "cloud", 0, 0, true, 2, 30.0},
                                           Scenario{"system30sOneCore", "system", 0, 30, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace tirn
