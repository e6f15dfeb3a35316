#pragma once

#include "platform/AudioInput.h"

#include <QFuture>

#include <chrono>

class QThread;

namespace tirn {

class QtAudioCapture;

// Microphone capture through Qt Multimedia (over PulseAudio or PipeWire). The stream runs on
// a thread of its own (`QtAudioCapture`), so that a device that gives nothing cannot hold up
// the main thread; its samples are delivered on the thread that owns this object. A stop asks
// that thread to close the stream and is told when it has, without waiting on the owner's
// thread; a start waits for a stop still closing, so that one capture never serves two.
class QtAudioInput : public AudioInput {
    Q_OBJECT
public:
    // A device that has given nothing by then counts as failed, should its probe not have
    // said so first. A working microphone opens in a fraction of a second; a headset
    // switching profiles may take a second or two.
    static constexpr std::chrono::milliseconds startDeadline{4000};
    // How long a stop waits for the capture's thread to hand over its last samples.
    static constexpr std::chrono::milliseconds stopDeadline{1000};

    // Waits, until `until` at the latest, for the threads of the captures left behind (a stop or
    // a start that got no answer in time, an input destroyed while its capture hung) to end: one
    // that wakes once the process's exit has destroyed the sound server's connection would find
    // it gone. True once none is left; false when one still runs at `until`, and the process must
    // then end without its exit handlers.
    static bool waitForCapturesLeftBehind(std::chrono::steady_clock::time_point until);

    // How long the capture's thread holds before it closes a stream: 0, or what
    // TIRN_MICROPHONE_CLOSE_HOLD_MS asks for (a lever for the tests of a microphone slow to let go,
    // as a stuck sound server or an unplugged device is).
    static std::chrono::milliseconds closeHold();

    explicit QtAudioInput(QObject* parent = nullptr);
    ~QtAudioInput() override;

    QCoro::Task<bool> start(QAudioDevice device, int bufferFrames = 0) override;
    QCoro::Task<> stop() override;
    bool isRunning() const override { return m_running; }
    QAudioFormat format() const override { return m_format; }

Q_SIGNALS:
    // The capture's answer to the open numbered `generation`, on this object's thread.
    void captureOpened(quint64 generation, bool ok);

private:
    void ensureCapture();
    // Leaves a capture whose thread does not answer to end on its own, whenever it can.
    void abandonCapture();
    void deliver();
    // Whether `future` finished, not cancelled, within `limit`; waits on the event loop.
    static QCoro::Task<bool> finishedWithin(QFuture<void> future, std::chrono::milliseconds limit);

    QThread* m_thread = nullptr;
    QtAudioCapture* m_capture = nullptr;
    QAudioFormat m_format;
    quint64 m_generation = 0;
    bool m_starting = false;
    bool m_running = false;
    bool m_stopping = false; // a stop waits for the capture to close
    QFuture<void> m_stopped; // of the stop under way: ends with it
};

} // namespace tirn
