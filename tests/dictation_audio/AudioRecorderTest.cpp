// Records from the session's virtual microphone and checks the file with ffprobe.
#include "dictation/AudioRecorder.h"

#include "MicFeeder.h"
#include "base/AppPaths.h"
#include "base/SettingsSuite.h"
#include "dictation/AudioLevel.h"
#include "dictation/RecordingsFolder.h"
#include "media/RecordingTail.h"
#include "platform/PlatformLoader.h"
#include "support/Await.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

QJsonObject probe(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"), QStringLiteral("json"),
             QStringLiteral("-show_streams"), QStringLiteral("-show_format"), path});
    p.waitForFinished(20000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

struct Recording {
    std::optional<QUrl> url;
    double elapsed = 0;
    DictationLevelStats stats;
    QList<float> levelsWhileRecording;
};

Recording record(AudioRecorder& recorder, std::chrono::milliseconds length)
{
    Recording r;
    QObject::connect(&recorder, &AudioRecorder::currentLevelChanged, &recorder, [&](float v) {
        // The stop's own reset to 0 comes while the flag is still up.
        if (recorder.isRecording() && v != 0.0f)
            r.levelsWhileRecording.append(v);
    });
    const auto started = test::await(recorder.start());
    EXPECT_TRUE(started.has_value());
    EXPECT_TRUE(recorder.isRecording());
    test::spinFor(length);
    r.url = test::await(recorder.stop());
    r.elapsed = recorder.elapsed();
    r.stats = recorder.levelStats();
    QObject::disconnect(&recorder, nullptr, &recorder, nullptr);
    return r;
}

} // namespace

TEST(AudioRecorder, RecordsTheMicrophoneIntoSmallAacFile)
{
    // A stored identifier that no device has records from the default input.
    SettingsSuite::standard().setString(QStringLiteral("tirn.mac.inputDeviceID"), QStringLiteral("unplugged-device"));
    test::MicFeeder feeder(test::MicFeeder::sine(1.0, 0.25));
    ASSERT_TRUE(feeder.start()) << "the test session provides the virtual microphone";
    test::spinFor(300ms);

    AudioRecorder recorder(PlatformLoader::shared().makeAudioInput());
    const Recording r = record(recorder, 1500ms);
    feeder.stop();
    ASSERT_TRUE(r.url.has_value());
    const QString path = r.url->toLocalFile();
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^tirn-recording-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a$"))
            .match(QFileInfo(path).fileName())
            .hasMatch())
        << path.toStdString();
    // In the run's own folder of the data folder, which outlives the session.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(RecordingsFolder::thisRun()).absoluteFilePath());

    const QJsonObject info = probe(path);
    const QJsonObject stream = info.value(QStringLiteral("streams")).toArray().at(0).toObject();
    EXPECT_EQ(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    EXPECT_EQ(stream.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("16000"));
    EXPECT_EQ(stream.value(QStringLiteral("channels")).toInt(), 1);
    const double bitRate = stream.value(QStringLiteral("bit_rate")).toString().toDouble();
    EXPECT_NEAR(bitRate, 40000, 8000);
    const double duration =
        info.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();

    // The time is the exact span from start to stop, not a whole-second refresh.
    EXPECT_NEAR(r.elapsed, 1.5, 0.2);
    EXPECT_NE(r.elapsed, 1.0);
    EXPECT_NEAR(duration, r.elapsed, 0.35);

    // One level sample per 0.05 s, all of a steady tone at -15 dB.
    const double expected = AudioLevel::fromRms(0.25 / std::sqrt(2.0));
    EXPECT_NEAR(r.stats.count, r.elapsed / 0.05, 6);
    EXPECT_NEAR(r.stats.mean(), expected, 0.03);
    EXPECT_LT(r.stats.variance(), 0.002);
    EXPECT_EQ(recorder.currentLevel(), 0.0f);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST(AudioRecorder, SilenceShowsTheFloorLevel)
{
    test::MicFeeder feeder(test::MicFeeder::silence(1.0));
    ASSERT_TRUE(feeder.start());
    AudioRecorder recorder(PlatformLoader::shared().makeAudioInput());
    const Recording r = record(recorder, 800ms);
    feeder.stop();
    ASSERT_FALSE(r.levelsWhileRecording.isEmpty());
    for (const float level : r.levelsWhileRecording)
        EXPECT_NEAR(level, 0.0316, 0.002);
    EXPECT_NEAR(r.stats.mean(), 0.0316, 0.002);
    EXPECT_EQ(recorder.currentLevel(), 0.0f);
}

TEST(AudioRecorder, CancelledStopReturnsNothingAndDiscardRemovesTheFile)
{
    test::MicFeeder feeder(test::MicFeeder::sine(1.0, 0.1));
    ASSERT_TRUE(feeder.start());
    AudioRecorder recorder(PlatformLoader::shared().makeAudioInput());
    EXPECT_FALSE(test::await(recorder.stop()).has_value()); // idle: nothing, nothing changes

    ASSERT_TRUE(test::await(recorder.start()).has_value());
    const QUrl first = *recorder.lastRecordingURL();
    test::spinFor(300ms);
    // A second start while recording changes nothing.
    ASSERT_TRUE(test::await(recorder.start()).has_value());
    EXPECT_EQ(*recorder.lastRecordingURL(), first);

    recorder.wasCancelled = true;
    test::await(recorder.discard());
    EXPECT_FALSE(QFileInfo::exists(first.toLocalFile()));
    EXPECT_FALSE(recorder.lastRecordingURL().has_value());
    EXPECT_EQ(recorder.elapsed(), 0.0);

    // The next recording starts afresh.
    ASSERT_TRUE(test::await(recorder.start()).has_value());
    EXPECT_FALSE(recorder.wasCancelled);
    EXPECT_NE(*recorder.lastRecordingURL(), first);
    test::spinFor(200ms);
    const auto url = test::await(recorder.stop());
    feeder.stop();
    ASSERT_TRUE(url.has_value());
    EXPECT_TRUE(QFileInfo::exists(url->toLocalFile()));
}

// A stop asked to read its file hands over, once, exactly what the complete file holds: the whole
// take, as a reader of the file finds it. A stop not asked hands over nothing.
TEST(AudioRecorder, AStopThatReadsItsFileHandsOverTheWholeCompleteFile)
{
    test::MicFeeder feeder(test::MicFeeder::sine(3.0, 0.25));
    ASSERT_TRUE(feeder.start());
    AudioRecorder recorder(PlatformLoader::shared().makeAudioInput());
    for (const bool reads : {true, false}) {
        ASSERT_TRUE(test::await(recorder.start()).has_value()) << reads;
        test::spinFor(1200ms);
        if (reads)
            recorder.readFileAtStop();
        const std::optional<QUrl> url = test::await(recorder.stop());
        ASSERT_TRUE(url.has_value()) << reads;
        const std::optional<QByteArray> bytes = recorder.takeFinishedFile();
        if (!reads) {
            EXPECT_FALSE(bytes.has_value());
            continue;
        }
        ASSERT_TRUE(bytes.has_value());
        EXPECT_FALSE(recorder.takeFinishedFile().has_value()) << "handed over once";
        QFile file(url->toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(*bytes, file.readAll());
        const double duration = probe(url->toLocalFile())
                                    .value(QStringLiteral("format"))
                                    .toObject()
                                    .value(QStringLiteral("duration"))
                                    .toString()
                                    .toDouble();
        EXPECT_NEAR(duration, recorder.elapsed(), 0.35);
        // What the upload is billed for: the file's own length, to within its last encoded frame.
        EXPECT_NEAR(recorder.fileSeconds(), duration, 0.1);
        // Nothing is left beside it for a crash to fold back in.
        EXPECT_FALSE(QFileInfo::exists(RecordingTail::pathFor(url->toLocalFile())));
    }
    feeder.stop();
}

// The stop tells the capture to close before anything hears that the recording ended: the
// capture's thread closes the stream while the screens do their work.
TEST(AudioRecorder, TheCaptureIsToldToCloseBeforeTheEndOfTheRecordingIsSaid)
{
    test::MicFeeder feeder(test::MicFeeder::sine(2.0, 0.25));
    ASSERT_TRUE(feeder.start());
    std::unique_ptr<AudioInput> input = PlatformLoader::shared().makeAudioInput();
    const AudioInput* capture = input.get();
    AudioRecorder recorder(std::move(input));
    ASSERT_TRUE(test::await(recorder.start()).has_value());
    test::spinFor(600ms);
    std::optional<bool> capturingWhenSaid;
    QObject::connect(&recorder, &AudioRecorder::isRecordingChanged, &recorder, [&](bool recording) {
        if (!recording)
            capturingWhenSaid = capture->isRunning();
    });
    const std::optional<QUrl> url = test::await(recorder.stop());
    ASSERT_TRUE(url.has_value());
    ASSERT_TRUE(capturingWhenSaid.has_value());
    EXPECT_FALSE(*capturingWhenSaid);
    EXPECT_GT(QFileInfo(url->toLocalFile()).size(), 0);
    feeder.stop();
}

TEST(AudioLevel, FloorAndScale)
{
    EXPECT_NEAR(AudioLevel::fromDecibels(-50), 0.0316, 0.0001);
    EXPECT_NEAR(AudioLevel::fromDecibels(-80), 0.0316, 0.0001);
    EXPECT_NEAR(AudioLevel::fromDecibels(std::nan("")), 0.0316, 0.0001);
    EXPECT_NEAR(AudioLevel::fromDecibels(-20), 0.251, 0.001);
    EXPECT_NEAR(AudioLevel::fromDecibels(0), 1.0, 0.0001);
    EXPECT_GT(AudioLevel::fromDecibels(6), 1.0f);
    EXPECT_NEAR(AudioLevel::fromRms(0), 0.0316, 0.0001);
}

} // namespace tirn
