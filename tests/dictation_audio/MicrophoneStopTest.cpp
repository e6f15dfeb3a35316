// The microphone's stop, with a capture that takes its time to let go (TIRN_MICROPHONE_CLOSE_HOLD_MS
// holds the capture's thread before its close, as a stuck sound server does): the window's thread
// keeps turning, every sample read reaches its owner in order before the stop ends, and a start
// that comes meanwhile gets a capture of its own.
#include "MicFeeder.h"
#include "dictation/AudioRecorder.h"
#include "dictation/LiveTranscriber.h"
#include "platform/PlatformLoader.h"
#include "platform/linux/QtAudioInput.h"
#include "support/Await.h"
#include "support/EventLoopWatch.h"

#include <QElapsedTimer>
#include <QMediaDevices>
#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Each sample one more than the last, wrapping after a second: a sample lost, repeated or out of
// order breaks the count.
constexpr int countPeriod = 16000;

QByteArray countingSamples(int seconds)
{
    QByteArray out(seconds * countPeriod * 2, Qt::Uninitialized);
    auto* s = reinterpret_cast<qint16*>(out.data());
    for (int i = 0; i < seconds * countPeriod; ++i)
        s[i] = qint16(i % countPeriod - countPeriod / 2);
    return out;
}

// Where the count first breaks in `pcm` (s16 mono), or -1 when it never does.
qsizetype firstBreak(const QByteArray& pcm)
{
    const auto* s = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    for (qsizetype i = 1; i < n; ++i) {
        const int expected = s[i - 1] == countPeriod / 2 - 1 ? -countPeriod / 2 : s[i - 1] + 1;
        if (s[i] != expected)
            return i;
    }
    return -1;
}

struct HoldCase {
    const char* label;
    std::chrono::milliseconds hold;
};
// A capture that lets go late, and one that does not within the stop's bound.
const HoldCase lateCaptures[] = {
    {"a capture slow to let go", 600ms},
    {"a capture left behind at the bound", 2500ms},
};

// Sets the hold for the lifetime of the object.
class CloseHold {
public:
    explicit CloseHold(std::chrono::milliseconds hold)
    {
        qputenv("TIRN_MICROPHONE_CLOSE_HOLD_MS", QByteArray::number(qint64(hold.count())));
    }
    ~CloseHold() { qunsetenv("TIRN_MICROPHONE_CLOSE_HOLD_MS"); }
};

QCoro::Task<> noteWhenDone(QCoro::Task<> task, bool& done)
{
    co_await task;
    done = true;
}

QCoro::Task<> noteWhenStarted(QCoro::Task<bool> task, bool& done, bool& started)
{
    started = co_await task;
    done = true;
}

// The longest the window's thread may go without turning: far below any of the holds.
qint64 longestTurn()
{
    return test::scaled(150ms).count();
}

double probedSeconds(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("format=duration"), QStringLiteral("-of"),
             QStringLiteral("default=noprint_wrappers=1:nokey=1"), path});
    p.waitForFinished(20000);
    return p.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

TEST(MicrophoneStop, TheWindowKeepsTurningWhileTheCaptureLetsGoAndEveryLastSampleArrivesInOrder)
{
    const struct {
        const char* label;
        std::chrono::milliseconds hold;
        bool answersInTime;
    } cases[] = {
        {"a capture that lets go at once", 0ms, true},
        {"a capture slow to let go", 600ms, true},
        {"a capture that does not let go within the bound", 2500ms, false},
    };
    test::MicFeeder feeder(countingSamples(2));
    ASSERT_TRUE(feeder.start()) << "the test session provides the virtual microphone";
    test::spinFor(300ms);
    for (const auto& c : cases) {
        const CloseHold hold(c.hold);
        QtAudioInput input;
        QByteArray delivered;
        QObject::connect(&input, &AudioInput::audio, &input, [&](const QByteArray& pcm) { delivered += pcm; });
        ASSERT_TRUE(test::await(input.start(QMediaDevices::defaultAudioInput()))) << c.label;
        QElapsedTimer recording;
        recording.start();
        test::spinFor(700ms);

        test::EventLoopWatch watch;
        const double heardAtStop = recording.elapsed() / 1000.0;
        bool stopped = false;
        QElapsedTimer stopping;
        stopping.start();
        QCoro::Task<> ending = noteWhenDone(input.stop(), stopped);
        ASSERT_TRUE(test::spinUntil([&] { return stopped; }, 5s)) << c.label;
        const qint64 stopTook = stopping.elapsed();
        const qsizetype atTheEnd = delivered.size();
        // The watch sees a wait once the loop turns again.
        test::spinFor(50ms);
        const qint64 longest = watch.stop();

        EXPECT_LT(longest, longestTurn()) << c.label << ": the window's thread waited on the microphone";
        EXPECT_FALSE(input.isRunning()) << c.label;
        if (c.answersInTime) {
            // It waited for the close, whose last samples came before its end.
            EXPECT_GE(stopTook, c.hold.count() - 50) << c.label;
            EXPECT_GE(delivered.size() / 2.0 / countPeriod, heardAtStop - 0.15) << c.label;
        } else {
            // Left behind at the bound, with what it had delivered.
            EXPECT_GE(stopTook, QtAudioInput::stopDeadline.count() - 50) << c.label;
            EXPECT_LT(stopTook, c.hold.count()) << c.label;
        }
        EXPECT_GT(delivered.size(), 0) << c.label;
        EXPECT_EQ(firstBreak(delivered), -1) << c.label << ": a sample lost or out of order";
        // Nothing comes once the stop has ended.
        test::spinFor(300ms);
        EXPECT_EQ(delivered.size(), atTheEnd) << c.label;
    }
    // The capture left behind ends once its hold is over, and the end of a run waits for it.
    EXPECT_TRUE(QtAudioInput::waitForCapturesLeftBehind(std::chrono::steady_clock::now() + test::scaled(4s)));
}

TEST(MicrophoneStop, AStartRightAfterAStopWaitsForTheCloseAndGetsACaptureOfItsOwn)
{
    test::MicFeeder feeder(countingSamples(2));
    ASSERT_TRUE(feeder.start());
    test::spinFor(300ms);
    for (const HoldCase& c : lateCaptures) {
        std::optional<CloseHold> hold(c.hold);
        QtAudioInput input;
        QByteArray delivered;
        QObject::connect(&input, &AudioInput::audio, &input, [&](const QByteArray& pcm) { delivered += pcm; });
        ASSERT_TRUE(test::await(input.start(QMediaDevices::defaultAudioInput()))) << c.label;
        test::spinFor(500ms);

        test::EventLoopWatch watch;
        bool stopped = false;
        bool startDone = false;
        bool started = false;
        QCoro::Task<> ending = noteWhenDone(input.stop(), stopped);
        hold.reset(); // the next capture lets go at once
        QCoro::Task<> beginning = noteWhenStarted(input.start(QMediaDevices::defaultAudioInput()), startDone, started);
        qsizetype beforeTheNext = -1;
        ASSERT_TRUE(test::spinUntil(
            [&] {
                if (stopped && beforeTheNext < 0)
                    beforeTheNext = delivered.size();
                return startDone;
            },
            8s))
            << c.label;
        EXPECT_TRUE(stopped) << c.label << ": the start ended before the stop it came after";
        EXPECT_TRUE(started) << c.label;
        ASSERT_GE(beforeTheNext, 0) << c.label;
        // The last capture's samples, then the next one's: each in order.
        EXPECT_EQ(firstBreak(delivered.left(beforeTheNext)), -1) << c.label;
        test::spinFor(500ms);
        const QByteArray next = delivered.mid(beforeTheNext);
        EXPECT_GT(next.size() / 2.0 / countPeriod, 0.3) << c.label << ": the next capture records";
        EXPECT_EQ(firstBreak(next), -1) << c.label;
        test::await(input.stop());
        EXPECT_LT(watch.stop(), longestTurn()) << c.label << ": the window's thread waited on the microphone";
    }
    EXPECT_TRUE(QtAudioInput::waitForCapturesLeftBehind(std::chrono::steady_clock::now() + test::scaled(4s)));
}

// What is gone while its stop waits for the capture ends that stop, touching nothing of it, and
// its thread within the bound; the recorder's stop then has no file to give.
TEST(MicrophoneStop, AnInputOrARecorderGoneWhileItsStopWaitsEndsThatStopWithinTheBound)
{
    test::MicFeeder feeder(countingSamples(2));
    ASSERT_TRUE(feeder.start());
    test::spinFor(300ms);
    for (const HoldCase& c : lateCaptures) {
        const CloseHold hold(c.hold);
        auto input = std::make_unique<QtAudioInput>();
        ASSERT_TRUE(test::await(input->start(QMediaDevices::defaultAudioInput()))) << c.label;
        test::spinFor(300ms);
        bool stopped = false;
        test::EventLoopWatch watch;
        QCoro::Task<> ending = noteWhenDone(input->stop(), stopped);
        test::spinFor(50ms);
        EXPECT_LT(watch.stop(), longestTurn()) << c.label << ": the window's thread waited on the microphone";
        EXPECT_FALSE(stopped) << c.label;
        QElapsedTimer going;
        going.start();
        input.reset();
        EXPECT_LT(going.elapsed(), QtAudioInput::stopDeadline.count() + 200) << c.label;
        EXPECT_TRUE(test::spinUntil([&] { return stopped; }, 3s)) << c.label;

        auto recorder = std::make_unique<AudioRecorder>(PlatformLoader::shared().makeAudioInput());
        ASSERT_TRUE(test::await(recorder->start()).has_value()) << c.label;
        test::spinFor(300ms);
        std::optional<std::optional<QUrl>> file;
        auto keep = [](QCoro::Task<std::optional<QUrl>> task,
                       std::optional<std::optional<QUrl>>& out) -> QCoro::Task<> { out = co_await task; };
        QCoro::Task<> recorderEnding = keep(recorder->stop(), file);
        test::spinFor(50ms);
        EXPECT_FALSE(file.has_value()) << c.label;
        recorder.reset();
        ASSERT_TRUE(test::spinUntil([&] { return file.has_value(); }, 3s)) << c.label;
        EXPECT_FALSE(file->has_value()) << c.label;
    }
    // What the process's end does: a capture still held at the bound is said, the others waited for.
    EXPECT_FALSE(QtAudioInput::waitForCapturesLeftBehind(std::chrono::steady_clock::now() + 100ms));
    EXPECT_TRUE(QtAudioInput::waitForCapturesLeftBehind(std::chrono::steady_clock::now() + test::scaled(4s)));
}

// A recording's last samples reach its file before the file is completed, and the recording that
// starts right after it has its own file.
TEST(MicrophoneStop, ARecordingsFileHoldsItsLastSamplesAndTheNextStartsAfresh)
{
    test::MicFeeder feeder(test::MicFeeder::sine(1.0, 0.25));
    ASSERT_TRUE(feeder.start());
    test::spinFor(300ms);
    AudioRecorder recorder(PlatformLoader::shared().makeAudioInput());
    std::optional<CloseHold> hold(600ms);
    ASSERT_TRUE(test::await(recorder.start()).has_value());
    test::spinFor(1200ms);

    test::EventLoopWatch watch;
    QCoro::Task<std::optional<QUrl>> stopping = recorder.stop();
    hold.reset();
    QCoro::Task<Expected<void, Failure>> starting = recorder.start();
    const std::optional<QUrl> first = test::await(std::move(stopping));
    const double firstElapsed = recorder.elapsed();
    const Expected<void, Failure> next = test::await(std::move(starting));
    EXPECT_LT(watch.stop(), longestTurn()) << "the window's thread waited on the microphone";

    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(next.has_value());
    ASSERT_TRUE(recorder.lastRecordingURL().has_value());
    EXPECT_NE(*recorder.lastRecordingURL(), *first);
    EXPECT_GE(probedSeconds(first->toLocalFile()), firstElapsed - 0.35);
    test::spinFor(800ms);
    const std::optional<QUrl> second = test::await(recorder.stop());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, *recorder.lastRecordingURL());
    EXPECT_GE(probedSeconds(second->toLocalFile()), 0.5);
}

TEST(MicrophoneStop, ALiveRecognitionsStopKeepsTheWindowTurningAndItsRecordingWhole)
{
    test::MicFeeder feeder(test::MicFeeder::sine(1.0, 0.25));
    ASSERT_TRUE(feeder.start());
    test::spinFor(300ms);
    LiveTranscriber transcriber(PlatformLoader::shared());
    const CloseHold hold(600ms);
    ASSERT_TRUE(test::await(transcriber.start(QStringLiteral("en-US"))).has_value());
    test::spinFor(1200ms);

    test::EventLoopWatch watch;
    test::await(transcriber.stop());
    EXPECT_LT(watch.stop(), longestTurn()) << "the window's thread waited on the microphone";
    EXPECT_FALSE(transcriber.isRunning());
    EXPECT_EQ(transcriber.currentLevel(), 0.0f);
    ASSERT_TRUE(transcriber.recording().has_value());
    EXPECT_GE(probedSeconds(*transcriber.recording()), transcriber.elapsed() - 0.35);
}

} // namespace tirn
