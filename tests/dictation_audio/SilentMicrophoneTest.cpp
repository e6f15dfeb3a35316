// A microphone that gives no samples (the session's virtual microphone with nothing written
// to its pipe, as a suspended source would): the start must neither hold the main thread nor
// wait forever.
#include "base/APIError.h"
#include "dictation/AudioRecorder.h"
#include "dictation/DictationTestFixture.h"
#include "platform/linux/QtAudioInput.h"

#include <QElapsedTimer>
#include <QTimer>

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

} // namespace

class SilentMicrophoneTest : public test::DictationTestFixture {};

TEST_F(SilentMicrophoneTest, TheWindowKeepsAnsweringAndTheStartEndsWithTheCaptureFailure)
{
    ASSERT_FALSE(qgetenv("TIRN_TEST_MIC_PIPE").isEmpty()) << "the test session provides the virtual microphone";
    addMode(QStringLiteral("Normal"));
    SilenceBreaker breaker(QtAudioInput::startDeadline + 4s);

    // The longest time the event loop went without turning: a fault check, not a speed target.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    test::await(controller->start(DictationController::Trigger::window));
    tick.stop();

    EXPECT_LT(longest, 100) << "the main thread waited on the microphone";
    EXPECT_EQ(controller->errorMessage(), APIError::noRecording().errorDescription());
    EXPECT_EQ(controller->state(), RecordingState::idle);
    EXPECT_FALSE(controller->recorder().isRecording());
    EXPECT_TRUE(sounds.played.isEmpty());
    controller->cancel();
}

} // namespace tirn
