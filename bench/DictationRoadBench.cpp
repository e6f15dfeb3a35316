// The whole road of a dictation as the user meets it: the real program (`tirn`) running on the
// session's X server, dictating from its global shortcut (pressed through XTEST) from the
// virtual microphone into a text field of another program (this one), against a speech vendor
// on loopback that answers at once, or with the system recogniser. Timed from the outside, from
// the moment the server has the stop shortcut's press to the text in the field, through the
// upload's request, the vendor's reply, the clipboard changing hands and the paste keystroke
// reaching the field, with every core and with the program on one. The application's own
// share is the whole wait less the vendor's.
#include "dictation_audio/MicFeeder.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/ClipboardOwnerWatch.h"
#include "support/FakeHttpServer.h"
#include "support/FocusedTextWindow.h"
#include "support/PackagedSpeech.h"
#include "support/ProbeLaunch.h"
#include "support/TestEnvironment.h"
#include "support/WindowShownWatch.h"
#include "support/XTestTap.h"

#include <QClipboard>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>

#include <cstdio>
#include <mutex>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

constexpr const char* groqPath = "/openai/v1/audio/transcriptions";
const QString shortcut = QStringLiteral("super+alt+d");
const QString probe = QStringLiteral(TIRN_STARTUP_PROBE);

// When the field got the paste's keystroke (its first key press that is neither a modifier nor
// the shortcut's letter) and its first text, once armed.
class FieldWatch : public QObject {
public:
    explicit FieldWatch(QLineEdit* field) : m_field(field)
    {
        field->installEventFilter(this);
        connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (m_armed && !textAt && !text.isEmpty()) {
                textAt = bench::WindowShownWatch::monotonicMs();
                text_ = text;
            }
        });
    }
    void arm()
    {
        keyAt.reset();
        textAt.reset();
        text_.clear();
        m_armed = true;
    }
    std::optional<double> keyAt;
    std::optional<double> textAt;
    QString text_;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (m_armed && !keyAt && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            const bool modifier = key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_Meta
                || key == Qt::Key_Alt || key == Qt::Key_Control || key == Qt::Key_Shift;
            if (!modifier && key != Qt::Key_D)
                keyAt = bench::WindowShownWatch::monotonicMs();
        }
        return false;
    }

private:
    QLineEdit* m_field;
    bool m_armed = false;
};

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
};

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
    test::FocusedTextWindow target;
    ASSERT_TRUE(target.show());
    FieldWatch field(target.edit);

    bench::Samples whole, fromRelease, share, toRequest, replyToClipboard, clipboardToKey, keyToText;
    const int runs = bench::runCount(5);
    for (int run = 0; run <= runs; ++run) { // the first run warms up
        target.edit->clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("copié avant la dictée %1").arg(run));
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
        field.arm();
        const auto stop = keys.tap(shortcut);
        ASSERT_TRUE(stop);
        ASSERT_TRUE(test::spinUntil([&] { return field.textAt.has_value(); }, 60s))
            << "no text came; the program said:\n"
            << programSaid(root).toStdString();
        EXPECT_TRUE(field.text_.contains(QStringLiteral("forward"), Qt::CaseInsensitive)) << field.text_.toStdString();
        const double text = *field.textAt;
        const std::optional<double> owned = clipboard.firstChangeAfter(stop->pressed);
        std::optional<double> request, reply;
        {
            std::lock_guard lock(mutex);
            request = requestAt;
            reply = replyAt;
        }
        if (run > 0) {
            whole.add(text - stop->pressed);
            fromRelease.add(text - stop->released);
            const double vendor = request && reply ? *reply - *request : 0;
            share.add(text - stop->pressed - vendor);
            if (request)
                toRequest.add(*request - stop->pressed);
            const double answered = reply.value_or(stop->pressed);
            if (owned)
                replyToClipboard.add(*owned - answered);
            if (owned && field.keyAt)
                clipboardToKey.add(*field.keyAt - *owned);
            if (field.keyAt)
                keyToText.add(text - *field.keyAt);
            // Each run's road, to tell where a slow run lost its time.
            const auto phase = [](std::optional<double> from, std::optional<double> to) {
                return from && to ? QString::number(*to - *from, 'f', 1) : QStringLiteral("-");
            };
            std::printf("road.%s.run%d whole %.1f toRequest %s vendor %s replyToClipboard %s clipboardToKey %s "
                        "keyToText %s\n",
                        s.name, run, text - stop->pressed, qPrintable(phase(stop->pressed, request)),
                        qPrintable(phase(request, reply)), qPrintable(phase(answered, owned)),
                        qPrintable(phase(owned, field.keyAt)), qPrintable(phase(field.keyAt, text)));
        }
        // The dictation ends (finished, then idle) and the next start is allowed.
        test::spinFor(2s);
    }
    program.terminate();
    if (!program.waitForFinished(15000))
        program.kill();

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
}

INSTANTIATE_TEST_SUITE_P(Road, DictationRoadBench,
                         ::testing::Values(Scenario{"cloud", "cloud", 0, 0},
                                           Scenario{"cloudHistory100000", "cloud", 100000, 0},
                                           Scenario{"system3s", "system", 0, 3}, Scenario{"system10s", "system", 0, 10},
                                           Scenario{"system30s", "system", 0, 30},
                                           Scenario{"cloudOneCore", "cloud", 0, 0, true},
                                           Scenario{"system30sOneCore", "system", 0, 30, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace tirn
