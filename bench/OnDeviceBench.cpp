// The system recogniser on a real recording: loading the model, the engine alone against the
// same file through `SystemRecognizer` (what the application adds to the engine's own
// time), and the first file once the model is prewarmed.
#include "media/AudioFileConverter.h"
#include "speech/SystemRecognizer.h"
#include "speech/local/PocketSphinxRecognizer.h"
#include "speech/local/SegmentedDecoding.h"
#include "speech/local/SystemRecognizerCache.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/EventLoopStallProbe.h"
#include "support/PackagedSpeech.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace tirn {

namespace {

const QString spoken = QStringLiteral("go forward ten meters");

std::vector<int16_t> recording()
{
    return test::speechSamples("goforward");
}

double audioMs(const std::vector<int16_t>& samples)
{
    return samples.size() * 1000.0 / SpeechRecognizer::sampleRate;
}

double elapsedMs(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// The recording as the WAV file a dictation leaves; empty when it cannot be written.
QString recordingFile(const std::vector<int16_t>& samples)
{
    const QString wav = test::TestEnvironment::root() + QStringLiteral("/goforward.wav");
    return test::writeWav(wav, samples) ? wav : QString();
}

struct Decoded {
    QString text;
    double ms = 0;
    double longestStallMs = 0;
};

// The manager's per-file work with nothing around it: the channel forgotten as the cache
// does on every hand-over, the file read and converted block by block, one utterance.
QString decodeFile(PocketSphinxRecognizer& recognizer, const QString& wav)
{
    recognizer.forgetChannel();
    recognizer.beginUtterance();
    std::vector<qint16> block;
    const Expected<void, Failure> read =
        AudioFileConverter::decode16kMono(wav, [&](const float* samples, size_t count) {
            block.resize(count);
            for (size_t i = 0; i < count; ++i)
                block[i] = qint16(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f);
            recognizer.feed(block.data(), qsizetype(count));
        });
    QString text = recognizer.endUtterance();
    return read ? text : QString();
}

// Timed on the cache's worker around the engine's work only: the same decoder, in the same
// state and on the same thread as the manager's, so that only the manager's own share
// (the hop to the worker and back, the coroutines, the locale checks) is left out.
Decoded throughRaw(SystemRecognizerCache& cache, const QString& wav)
{
    QFuture<Decoded> work =
        cache.use(PocketSphinxRecognizer::Configuration::standard(), [wav](PocketSphinxRecognizer* recognizer) {
            Decoded decoded;
            if (!recognizer)
                return decoded;
            QElapsedTimer clock;
            clock.start();
            decoded.text = decodeFile(*recognizer, wav);
            decoded.ms = elapsedMs(clock);
            return decoded;
        });
    work.waitForFinished();
    return work.result();
}

// Timed on the main thread, from the call to the text, as a dictation waits for it.
Decoded throughManager(SystemRecognizer& manager, const QString& wav, bench::EventLoopStallProbe& probe)
{
    Decoded decoded;
    probe.start();
    QElapsedTimer clock;
    clock.start();
    const Expected<QString, Failure> result = test::await(manager.transcribe(wav, QStringLiteral("en-US"), {}));
    decoded.ms = elapsedMs(clock);
    decoded.longestStallMs = probe.stop();
    decoded.text = result.value_or(QString());
    return decoded;
}

} // namespace

// A dictation of thirty seconds of dense speech decoded as it is recorded: each encoder frame's
// block on the application's decoder, one after the other, with the time each takes. Fed as the
// speech comes (a block every 64 ms), a decoder slower than the speech falls behind, and what it
// has not decoded when the user stops is what the stop waits for: the lag figures say how far
// behind it is at the end and at worst.
TEST(SystemRecogniserBench, DenseSpeechBlockByBlock)
{
    const QByteArray pcm = bench::packagedSpeech(30);
    ASSERT_FALSE(pcm.isEmpty()) << "pocketsphinx-testdata is installed";
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    const size_t count = size_t(pcm.size()) / sizeof(qint16);
    const size_t blocks = count / SegmentedDecoding::blockSamples;
    const double blockMs = SegmentedDecoding::blockSamples * 1000.0 / SpeechRecognizer::sampleRate;
    std::unique_ptr<PocketSphinxRecognizer> recognizer = PocketSphinxRecognizer::create();
    ASSERT_TRUE(recognizer);

    bench::Samples perBlock, lagAtTheEnd, worstLag, realTime;
    const int runs = bench::runCount(3);
    for (int run = 0; run < runs; ++run) {
        recognizer->forgetChannel();
        SegmentedDecoding decoding(*recognizer);
        double busyUntil = 0; // when the decoder is done with what came so far, from the first block
        double worst = 0, whole = 0;
        for (size_t b = 0; b < blocks; ++b) {
            QElapsedTimer clock;
            clock.start();
            decoding.add(samples + b * SegmentedDecoding::blockSamples, SegmentedDecoding::blockSamples);
            const double ms = elapsedMs(clock);
            perBlock.add(ms);
            whole += ms;
            const double arrives = double(b + 1) * blockMs;
            busyUntil = std::max(busyUntil, arrives) + ms;
            worst = std::max(worst, busyUntil - arrives);
        }
        QElapsedTimer clock;
        clock.start();
        const std::optional<QString> text = decoding.finish();
        busyUntil += elapsedMs(clock);
        EXPECT_TRUE(text && text->contains(QStringLiteral("go forward ten meters")))
            << text.value_or(QString()).toStdString();
        lagAtTheEnd.add(busyUntil - double(blocks) * blockMs);
        worstLag.add(worst);
        realTime.add(whole / (double(blocks) * blockMs));
    }
    bench::report(QStringLiteral("systemRecogniser.denseSpeech.perBlock"), perBlock);
    bench::report(QStringLiteral("systemRecogniser.denseSpeech.realTimeFactor"), realTime, QStringLiteral("x"));
    bench::report(QStringLiteral("systemRecogniser.denseSpeech.lagAtTheEnd"), lagAtTheEnd);
    bench::report(QStringLiteral("systemRecogniser.denseSpeech.worstLag"), worstLag);
    // A stop right after the densest stretch waits for the whole lag.
    EXPECT_LT(lagAtTheEnd.p90(), 100.0);
    EXPECT_LT(worstLag.max(), 250.0);
}

TEST(SystemRecogniserBench, ModelLoad)
{
    std::unique_ptr<PocketSphinxRecognizer> recognizer;
    bench::report(QStringLiteral("systemRecogniser.modelLoad"),
                  bench::measure(bench::runCount(5), [&] { recognizer = PocketSphinxRecognizer::create(); }));
    EXPECT_TRUE(recognizer);
}

// Each run decodes the file once on the engine alone and once through the manager, one
// right after the other and in turns (engine first, then manager first), on one warm decoder
// that both reset the same way: the per-run difference is what the application adds.
TEST(SystemRecogniserBench, RawAgainstManager)
{
    const auto samples = recording();
    ASSERT_FALSE(samples.empty()) << "pocketsphinx-testdata is installed";
    const QString wav = recordingFile(samples);
    ASSERT_FALSE(wav.isEmpty());
    SystemRecognizerCache cache;
    ASSERT_TRUE(test::await(cache.prewarm()));
    SystemRecognizer manager(&cache);
    bench::EventLoopStallProbe probe;

    bench::Samples rawMs, managerMs, differenceMs, stall;
    const int runs = bench::runCount(5);
    for (int run = 0; run <= runs; ++run) { // the first pair warms up
        Decoded raw, managed;
        if (run % 2 == 1) {
            raw = throughRaw(cache, wav);
            managed = throughManager(manager, wav, probe);
        } else {
            managed = throughManager(manager, wav, probe);
            raw = throughRaw(cache, wav);
        }
        EXPECT_TRUE(raw.text.contains(spoken)) << raw.text.toStdString();
        // The same decoder state gives the same text: otherwise the two sides did not decode alike.
        EXPECT_EQ(managed.text.toStdString(), raw.text.trimmed().toStdString());
        if (run == 0)
            continue;
        rawMs.add(raw.ms);
        managerMs.add(managed.ms);
        differenceMs.add(managed.ms - raw.ms);
        stall.add(managed.longestStallMs);
    }

    const double audio = audioMs(samples);
    bench::note(QStringLiteral("systemRecogniser.audio"), audio, QStringLiteral("ms"));
    bench::report(QStringLiteral("systemRecogniser.raw.decodeFile"), rawMs);
    bench::report(QStringLiteral("systemRecogniser.manager.transcribeFile"), managerMs);
    bench::report(QStringLiteral("systemRecogniser.managerMinusRaw(per run)"), differenceMs);
    bench::note(QStringLiteral("systemRecogniser.raw.realTimeFactor(median)"), rawMs.median() / audio,
                QStringLiteral("x"));
    bench::note(QStringLiteral("systemRecogniser.manager.realTimeFactor(median)"), managerMs.median() / audio,
                QStringLiteral("x"));
    bench::note(QStringLiteral("systemRecogniser.overheadRatio(median)"), managerMs.median() / rawMs.median(),
                QStringLiteral("x"));
    bench::report(QStringLiteral("systemRecogniser.manager.longestEventLoopStall"), stall);
    // Reading and converting the file is inside both sides above; here is its own share.
    bench::report(QStringLiteral("systemRecogniser.readFile"), bench::measure(runs, [&] {
                      EXPECT_TRUE(AudioFileConverter::decode16kMono(wav, [](const float*, size_t) {}));
                  }));
}

// The first dictation of a run once the application has prewarmed the model, and the
// prewarm itself (off the main thread; the user does not wait for it).
TEST(SystemRecogniserBench, FirstFileAfterPrewarm)
{
    const QString wav = recordingFile(recording());
    ASSERT_FALSE(wav.isEmpty());
    std::unique_ptr<SystemRecognizerCache> cache;
    std::unique_ptr<SystemRecognizer> manager;
    bench::Samples prewarm;
    QString text;
    const bench::Samples ms = bench::measure(
        bench::runCount(5),
        [&] { text = test::await(manager->transcribe(wav, QStringLiteral("en-US"), {})).value_or(QString()); },
        [&] {
            manager.reset();
            cache = std::make_unique<SystemRecognizerCache>();
            manager = std::make_unique<SystemRecognizer>(cache.get());
            QElapsedTimer clock;
            clock.start();
            EXPECT_TRUE(test::await(cache->prewarm()));
            prewarm.add(elapsedMs(clock));
        },
        0);
    EXPECT_TRUE(text.contains(spoken)) << text.toStdString();
    bench::report(QStringLiteral("systemRecogniser.prewarm"), prewarm);
    bench::report(QStringLiteral("systemRecogniser.manager.firstFileAfterPrewarm"), ms);
}

} // namespace tirn
