#pragma once

#include "model/TranscriptionProvider.h"

#include <QString>

#include <optional>

namespace tirn {

// The engines that run a model on this computer. Every place that acts on a model id
// switches on this value, so a new engine is one more enumerator and the compiler names
// the switches that must learn it.
enum class OnDeviceEngine {
    nemotronLatin,
    nemotronMultilingual,
    nemotronEnglish,
    parakeetUnified,
    parakeetTDT,
    whisper
};

namespace on_device_engine {

// The engine that runs `model` for an on-device provider; absent for every other provider.
// Model ids are compared exactly; an unknown `parakeet` id goes to Parakeet TDT.
std::optional<OnDeviceEngine> forModel(TranscriptionProvider provider, const QString& model);
// "nemotronLatin", "parakeetTDT", … for log lines and test output.
QString debugName(OnDeviceEngine engine);

} // namespace on_device_engine

} // namespace tirn
