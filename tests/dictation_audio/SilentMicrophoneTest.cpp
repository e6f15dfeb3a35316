// A microphone that gives no samples (the session's virtual microphone with nothing written
// to its pipe, as a suspended source would): the start must neither hold the main thread nor
// wait forever.
#include "base/APIError.h"
#include "dictation/AudioRecorder.h"
#include "dictation/DictationTestFixture.h"
#include "platform/linux/QtAudioInput.h"
#include "support/EventLoopWatch.h"

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Should the start hold the main thread, sound reaches the microphone after `after`, so that
// the test ends and fails rather than hanging until its time-out.
class SilenceBreaker {
public:
    explicit SilenceBreaker(std::chrono::milliseconds after)
        : m_thread([this, after] {
              const auto until = std::chrono::steady_clock::now() + after;
              while (!m_done && std::chrono::steady_clock::now() < until)
                  std::this_thread::sleep_for(20ms);
              if (m_done)
                  return;
              const QByteArray pipe = qgetenv("TIRN_TEST_MIC_PIPE");
              const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
              if (fd < 0)
                  return;
              const QByteArray chunk(640, '\0'); // 20 ms
              for (int i = 0; i < 100 && !m_done; ++i) {
                  [[maybe_unused]] const ssize_t written = ::write(fd, chunk.constData(), size_t(chunk.size()));
                  std::this_thread::sleep_for(20ms);
              }
              ::close(fd);
          })
    {
    }
    ~SilenceBreaker()
    {
        m_done = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Sound into the microphone 20 ms at a time until `fallSilent`, then nothing, the pipe kept
// open (a closed one makes the sound server play silence): a source that stops delivering,
// as a suspended one does.
class FadingSource {
public:
    FadingSource()
        : m_fd(::open(qgetenv("TIRN_TEST_MIC_PIPE").constData(), O_WRONLY | O_NONBLOCK)), m_thread([this] {
              if (m_fd < 0)
                  return;
              QByteArray chunk(640, Qt::Uninitialized); // 20 ms of a loud square wave
              auto* samples = reinterpret_cast<qint16*>(chunk.data());
              for (int i = 0; i < 320; ++i)
                  samples[i] = (i / 20) % 2 ? 12000 : -12000;
              auto next = std::chrono::steady_clock::now();
              while (!m_silent) {
                  [[maybe_unused]] const ssize_t written = ::write(m_fd, chunk.constData(), size_t(chunk.size()));
                  next += 20ms;
                  std::this_thread::sleep_until(next);
              }
          })
    {
    }
    ~FadingSource()
    {
        fallSilent();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void fallSilent()
    {
        m_silent = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    const int m_fd;
    std::atomic<bool> m_silent{false};
    std::thread m_thread;
};

} // namespace

class SilentMicrophoneTest : public test::DictationTestFixture {};

TEST_F(SilentMicrophoneTest, TheWindowKeepsAnsweringAndTheStartEndsWithTheCaptureFailure)
{
    ASSERT_FALSE(qgetenv("TIRN_TEST_MIC_PIPE").isEmpty()) << "the test session provides the virtual microphone";
    addMode(QStringLiteral("Normal"));
    SilenceBreaker breaker(QtAudioInput::startDeadline + 4s);

    test::EventLoopWatch watch;
    test::await(controller->start(DictationController::Trigger::window));
    const qint64 longest = watch.stop();

    EXPECT_LT(longest, 100) << "the main thread waited on the microphone";
    EXPECT_EQ(controller->errorMessage(), APIError::noRecording().errorDescription());
    EXPECT_EQ(controller->state(), RecordingState::idle);
    EXPECT_FALSE(controller->recorder().isRecording());
    EXPECT_TRUE(sounds.played.isEmpty());
    controller->cancel();
}

TEST_F(SilentMicrophoneTest, ARecordingWithoutSoundIsNeverSentAndEndsWithTheCaptureFailure)
{
    ASSERT_FALSE(qgetenv("TIRN_TEST_MIC_PIPE").isEmpty()) << "the test session provides the virtual microphone";
    addMode(QStringLiteral("Normal"));
    server.reply(groqPath, 200, speechAnswer(QStringLiteral("bonjour")));

    // The microphone answers the start, then gives nothing more for the whole dictation.
    FadingSource source;
    test::await(controller->start(DictationController::Trigger::hotkey));
    source.fallSilent();
    ASSERT_EQ(controller->state(), RecordingState::recording)
        << controller->errorMessage().value_or(QString()).toStdString();
    test::spinFor(2s);
    test::await(controller->stop());

    EXPECT_EQ(server.requestCount(), 0u) << "nothing was sent";
    EXPECT_TRUE(storedDictations().empty());
    EXPECT_EQ(controller->errorMessage(), APIError::noRecording().errorDescription());
    EXPECT_EQ(controller->state(), RecordingState::idle);
    EXPECT_EQ(overlay.visible, false);
}

} // namespace tirn
