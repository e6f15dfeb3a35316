#pragma once

#include "speech/OnDeviceEngines.h"
#include "speech/OnDeviceTranscription.h"

#include <memory>

namespace tirn {

// The dispatcher's routes to the on-device engines: the engine that runs each `parakeet`
// model id or Whisper variant, with the arguments it takes, and after a failed
// transcription (not a cancellation, a network error or a failed model download) a check of
// the engine's installed model in a task of its own, which deletes an incomplete folder so
// that the model is downloaded again. Main thread only.
class OnDeviceEngineRoutes : public OnDeviceTranscription {
public:
    // The process-wide engines unless others are given.
    explicit OnDeviceEngineRoutes(std::shared_ptr<OnDeviceEngines> engines = nullptr);

    QCoro::Task<Expected<QString, Failure>> transcribe(TranscriptionProvider provider, QString workingFile,
                                                       QString model, QString language, std::optional<QString> prompt,
                                                       std::optional<int> chunkSizeOverride,
                                                       CancellationToken cancel) override;

    // The call that the routes make for a mode; absent for a provider that is not on-device.
    static std::optional<OnDeviceEngineCall> callFor(TranscriptionProvider provider, const QString& workingFile,
                                                     const QString& model, const QString& language,
                                                     const std::optional<QString>& prompt,
                                                     std::optional<int> chunkSizeOverride);

    // What a dictation in a mode whose model is missing fails with, when the model's download
    // failed with `downloadError`: that the model is missing, and why it could not be fetched.
    static Failure missingModel(const QString& model, const Failure& downloadError);

private:
    // Not awaited by anyone: starts after the failed call has returned.
    static QCoro::Task<> verifyLocalModelAfterFailure(std::shared_ptr<OnDeviceEngines> engines,
                                                      TranscriptionProvider provider, QString model, int chunkMs);

    std::shared_ptr<OnDeviceEngines> m_engines;
};

} // namespace tirn
