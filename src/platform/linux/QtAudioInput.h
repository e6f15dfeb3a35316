#pragma once

#include "platform/AudioInput.h"

#include <QPointer>
#include <memory>

class QAudioSource;
class QIODevice;

namespace tirn {

// Microphone capture through Qt Multimedia (over PulseAudio or PipeWire), delivering raw PCM
// on the thread that started it.
class QtAudioInput : public AudioInput {
    Q_OBJECT
public:
    explicit QtAudioInput(QObject* parent = nullptr);
    ~QtAudioInput() override;

    bool start(const QAudioDevice& device, int bufferFrames = 0) override;
    void stop() override;
    bool isRunning() const override { return m_source != nullptr; }
    QAudioFormat format() const override { return m_format; }

private:
    void readAvailable();

    std::unique_ptr<QAudioSource> m_source;
    QPointer<QIODevice> m_io;
    QAudioFormat m_format;
};

} // namespace tirn
