// The dictation controller's part of the road, in this process: from `stop()` to the paste
// keystroke given to a fake keyboard (with a clipboard that holds nothing), against the
// session's virtual microphone and fake speech and language-model vendors on loopback, plus
// the stage timings the saved dictation carries, with and without a long history. It leaves out
// the shortcut's way to the program, the clipboard and the keystroke's way to another program:
// the whole road, as the user waits for it, is DictationRoadBench's.
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "core/UsageTracker.h"
#include "dictation/DictationTestFixture.h"
#include "dictation/TextInsertion.h"
#include "dictation_audio/MicFeeder.h"
#include "platform/null/NullClipboard.h"
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "support/FakeKeyboardInjector.h"
#include "support/PackagedSpeech.h"
#include "support/SampleDictations.h"

#include <atomic>
#include <cstdio>
#include <map>

#include <httplib.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// The paste keystroke is the moment the text reaches the focused window: it notes the time
// and the longest stall of the main thread so far.
class TimedKeyboard : public FakeKeyboardInjector {
public:
    const QElapsedTimer* clock = nullptr;
    bench::EventLoopStallProbe* probe = nullptr;
    std::optional<double> pastedAtMs;
    double stallBeforePasteMs = 0;
    bool pressPaste(PasteKeystroke keystroke) override
    {
        if (clock && !pastedAtMs) {
            pastedAtMs = double(clock->nsecsElapsed()) / 1e6;
            stallBeforePasteMs = probe ? probe->longestSoFar() : 0;
        }
        return FakeKeyboardInjector::pressPaste(keystroke);
    }
};

// A vendor that answers at once with a fixed body, adding up the time its handler took.
void answerTimed(test::FakeHttpServer& server, const char* path, const std::string& body,
                 std::shared_ptr<std::atomic<qint64>> spentNs)
{
    server.on(path, [body, spentNs](const httplib::Request&, httplib::Response& res) {
        QElapsedTimer clock;
        clock.start();
        res.status = 200;
        res.set_content(body, "application/json");
        *spentNs += clock.nsecsElapsed();
    });
}

enum class Speech { cloud, system, systemLive };

struct Scenario {
    const char* name;
    Speech speech;
    bool rewrite;
    int history;       // dictations already in the store
    int utterance = 0; // seconds of packaged speech (system recogniser); 0: the short sentence
};

} // namespace

class DictationBench : public test::DictationTestFixture, public ::testing::WithParamInterface<Scenario> {
protected:
    NullClipboard clipboard;
    TimedKeyboard keyboard;
    TextInsertion insertion{clipboard, keyboard};

    void SetUp() override
    {
        DictationTestFixture::SetUp();
        controller->setClipboard(&clipboard);
        controller->setTextInsertion(&insertion);
        // The program in front reads the text as the paste keystroke reaches it, as a real one
        // does: the paste is confirmed at once rather than after the wait for a read that never
        // comes.
        keyboard.pastesFrom = &clipboard;
        // The overlay, sounds and media are fakes or off: the road itself is measured.
        SettingsSuite::standard().setBoolean(QStringLiteral("tirn.mac.pauseMedia"), false);
        SharedDefaults::setBoolean(false, SharedDefaultsKey::autoEnhanceDifficult);
        // Usage rows are booked as in the application.
        UsageTracker::shared().setModelContext(context.get());
    }
    void TearDown() override
    {
        UsageTracker::shared().setModelContext(nullptr);
        DictationTestFixture::TearDown();
    }
};

TEST_P(DictationBench, StopToPaste)
{
    const Scenario& s = GetParam();
    auto mode = addMode(QStringLiteral("Banc"));
    if (s.speech != Speech::cloud) {
        mode->transcriptionProviderRaw = QStringLiteral("apple");
        mode->transcriptionModel = QStringLiteral("apple-on-device");
        mode->language = QStringLiteral("en-US");
        mode->liveTranscription = s.speech == Speech::systemLive;
    }
    mode->enableAIEnhancement = s.rewrite;
    mode->promptTemplate = QStringLiteral("Rends-le formel.");
    ASSERT_TRUE(context->save());
    if (s.history > 0) {
        ASSERT_TRUE(bench::insertSampleDictations(*context, s.history));
    }
    const auto vendorNs = std::make_shared<std::atomic<qint64>>(0);
    answerTimed(server, groqPath, speechAnswer(QStringLiteral("go forward ten meters")), vendorNs);
    answerTimed(
        server, anthropicPath,
        anthropicAnswer(
            QStringLiteral("Go forward ten meters.\n<mb-meta>{\"fixes\": 1, \"category\": \"note\"}</mb-meta>"), 50, 8),
        vendorNs);

    const QByteArray speech = bench::packagedSpeech(s.utterance);
    ASSERT_FALSE(speech.isEmpty()) << "pocketsphinx-testdata is installed";
    const QByteArray pcm = test::MicFeeder::silence(0.3) + speech + test::MicFeeder::silence(30.0);

    QElapsedTimer clock;
    keyboard.clock = &clock;
    std::map<RecordingState, double> reached;
    QObject::connect(controller.get(), &DictationController::stateChanged, controller.get(),
                     [&](RecordingState state) { reached.emplace(state, double(clock.nsecsElapsed()) / 1e6); });
    bench::EventLoopStallProbe probe;
    keyboard.probe = &probe;

    bench::Samples toPaste, appShare, toProcessing, stopReturned, stall, stallBeforePaste, transcriptionSeconds,
        aiSeconds;
    const int runs = bench::runCount(5);
    for (int run = 0; run <= runs; ++run) { // the first run warms up
        auto feeder = std::make_unique<test::MicFeeder>(pcm);
        ASSERT_TRUE(feeder->startHeld()) << "the session provides the virtual microphone";
        test::await(controller->start(DictationController::Trigger::hotkey));
        ASSERT_EQ(controller->state(), RecordingState::recording)
            << controller->errorMessage().value_or(QString()).toStdString();
        feeder->release();
        ASSERT_TRUE(
            test::spinUntil([&] { return feeder->playedSeconds() > 0.3 + bench::speechSeconds(speech) + 0.5; }, 60s));

        keyboard.pastedAtMs.reset();
        reached.clear();
        *vendorNs = 0;
        probe.start();
        clock.start();
        test::await(controller->stop());
        const double returned = double(clock.nsecsElapsed()) / 1e6;
        const double longest = probe.stop();
        ASSERT_TRUE(test::spinUntil([&] { return keyboard.pastedAtMs.has_value(); }, 60s))
            << controller->errorMessage().value_or(QString()).toStdString();
        EXPECT_TRUE(clipboard.text().value_or(QString()).contains(QStringLiteral("forward"), Qt::CaseInsensitive))
            << clipboard.text().value_or(QString()).toStdString();
        if (run == 0 && s.utterance > 0)
            std::printf("%s heard: %s\n", s.name, qPrintable(clipboard.text().value_or(QString())));

        FetchDescriptor<Transcription> newest;
        newest.sortBy = {SortDescriptor<Transcription>::by(&Transcription::createdAt, SortOrder::reverse)};
        newest.fetchLimit = 1;
        const auto saved = container->makeContext()->fetch(newest);
        ASSERT_TRUE(saved.has_value() && !saved->empty());
        const Transcription& t = *saved->front();
        if (run > 0) {
            toPaste.add(*keyboard.pastedAtMs);
            appShare.add(*keyboard.pastedAtMs - double(vendorNs->load()) / 1e6);
            stallBeforePaste.add(keyboard.stallBeforePasteMs);
            stopReturned.add(returned);
            stall.add(longest);
            // Transcribing (or enhancing, for live text) begins once the recording is closed.
            const auto processing = reached.count(RecordingState::transcribing) ? reached[RecordingState::transcribing]
                                                                                : reached[RecordingState::enhancing];
            toProcessing.add(processing);
            if (t.transcriptionSeconds)
                transcriptionSeconds.add(*t.transcriptionSeconds * 1000);
            if (t.aiSeconds)
                aiSeconds.add(*t.aiSeconds * 1000);
        }
        ASSERT_TRUE(waitForState(RecordingState::idle, 5s));
    }

    const QString name = QStringLiteral("dictation.") + QLatin1String(s.name);
    bench::report(name + QStringLiteral(".stopCallToFakePaste"), toPaste);
    bench::report(name + QStringLiteral(".stopCallToFakePaste.lessVendors"), appShare);
    bench::report(name + QStringLiteral(".longestMainThreadStallBeforePaste"), stallBeforePaste);
    bench::report(name + QStringLiteral(".stopToProcessing"), toProcessing);
    bench::report(name + QStringLiteral(".stopCallReturned"), stopReturned);
    bench::report(name + QStringLiteral(".longestEventLoopStall"), stall);
    if (!transcriptionSeconds.empty())
        bench::report(name + QStringLiteral(".record.transcriptionSeconds"), transcriptionSeconds);
    if (!aiSeconds.empty())
        bench::report(name + QStringLiteral(".record.aiSeconds"), aiSeconds);
}

INSTANTIATE_TEST_SUITE_P(Road, DictationBench,
                         ::testing::Values(Scenario{"cloud", Speech::cloud, false, 0},
                                           Scenario{"cloudHistory100000", Speech::cloud, false, 100000},
                                           Scenario{"cloudRewrite", Speech::cloud, true, 0},
                                           Scenario{"cloudRewriteHistory100000", Speech::cloud, true, 100000},
                                           Scenario{"system", Speech::system, false, 0},
                                           Scenario{"systemHistory100000", Speech::system, false, 100000},
                                           Scenario{"systemLive", Speech::systemLive, false, 0},
                                           Scenario{"system3s", Speech::system, false, 0, 3},
                                           Scenario{"system10s", Speech::system, false, 0, 10},
                                           Scenario{"system30s", Speech::system, false, 0, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace tirn
