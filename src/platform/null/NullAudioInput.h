#pragma once

#include "platform/AudioInput.h"

namespace tirn {

// A session without a microphone to capture: capture never starts.
class NullAudioInput : public AudioInput {
public:
    using AudioInput::AudioInput;

    QCoro::Task<bool> start(QAudioDevice, int = 0) override { co_return false; }
    QCoro::Task<> stop() override { co_return; }
    bool isRunning() const override { return false; }
    QAudioFormat format() const override { return {}; }
};

} // namespace tirn
