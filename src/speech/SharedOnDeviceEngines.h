#pragma once

#include "speech/OnDeviceEngines.h"

namespace tirn {

// The process-wide engine instances: the shared Nemotron variants, the English Nemotron,
// Parakeet Unified, Parakeet TDT and Whisper services. Main thread only.
class SharedOnDeviceEngines : public OnDeviceEngines {
public:
    QCoro::Task<Expected<QString, Failure>> transcribe(OnDeviceEngineCall call) override;
    QCoro::Task<> validateInstalledModel(OnDeviceEngine engine, int chunkMs) override;
    bool isModelDownloadError(const Failure& error) const override;
};

} // namespace tirn
