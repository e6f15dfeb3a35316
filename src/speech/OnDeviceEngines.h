#pragma once

#include "base/Expected.h"
#include "base/Failure.h"
#include "speech/local/OnDeviceEngine.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

// One transcription handed to an engine. Only the fields that engine takes are filled: the
// others keep their empty values.
struct OnDeviceEngineCall {
    OnDeviceEngine engine = OnDeviceEngine::parakeetTDT;
    QString file;
    QString model;                 // Whisper: the variant
    QString language;              // Whisper and the Latin/multilingual Nemotron
    std::optional<QString> prompt; // Whisper
    std::optional<int> chunkMs;    // the three Nemotron engines: the effective window

    bool operator==(const OnDeviceEngineCall&) const = default;
};

// The on-device engines as the dispatcher's routes reach them: the process-wide instances
// by default (SharedOnDeviceEngines), a recording stand-in in tests. Main thread only.
class OnDeviceEngines {
public:
    virtual ~OnDeviceEngines() = default;
    virtual QCoro::Task<Expected<QString, Failure>> transcribe(OnDeviceEngineCall call) = 0;
    // Checks the engine's installed model folder and deletes an incomplete one. The Whisper
    // engine has no such check.
    virtual QCoro::Task<> validateInstalledModel(OnDeviceEngine engine, int chunkMs) = 0;
    // Whether the error is a failed model download of the on-device speech package.
    virtual bool isModelDownloadError(const Failure& error) const = 0;
};

} // namespace tirn
