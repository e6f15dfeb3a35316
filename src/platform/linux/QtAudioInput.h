#pragma once

#include "platform/AudioInput.h"

#include <chrono>

class QThread;

namespace tirn {

class QtAudioCapture;

// Microphone capture through Qt Multimedia (over PulseAudio or PipeWire). The stream runs on
// a thread of its own (`QtAudioCapture`), so that a device that gives nothing cannot hold up
// the main thread; its samples are delivered on the thread that owns this object.
class QtAudioInput : public AudioInput {
    Q_OBJECT
public:
    // A device that has given nothing by then counts as failed, should its probe not have
    // said so first. A working microphone opens in a fraction of a second; a headset
    // switching profiles may take a second or two.
    static constexpr std::chrono::milliseconds startDeadline{4000};
    // How long a stop waits for the capture's thread to hand over its last samples.
    static constexpr std::chrono::milliseconds stopDeadline{1000};

    explicit QtAudioInput(QObject* parent = nullptr);
    ~QtAudioInput() override;

    QCoro::Task<bool> start(QAudioDevice device, int bufferFrames = 0) override;
    void stop() override;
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

    QThread* m_thread = nullptr;
    QtAudioCapture* m_capture = nullptr;
    QAudioFormat m_format;
    quint64 m_generation = 0;
    bool m_starting = false;
    bool m_running = false;
};

} // namespace tirn
