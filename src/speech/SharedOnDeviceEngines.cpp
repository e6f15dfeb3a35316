/*
 * Forwards each call to the process-wide service of the engine it names. Transcription and model
 * check switch over the same engine values and share one helper for the two Nemotron variants that
 * take a language, so a check reaches the same service instance that ran the recording. The
 * methods use no state of their own.
 */
#include "speech/SharedOnDeviceEngines.h"

#include "base/Localization.h"
#include "speech/local/ModelHubDownloader.h"
#include "speech/local/NemotronEnTranscriptionService.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/ParakeetTranscriptionService.h"
#include "speech/local/UnifiedTranscriptionService.h"
#include "speech/local/WhisperTranscriptionService.h"

namespace tirn {

namespace {

Failure engineUnavailable()
{
    return Failure::other(QStringLiteral("TirnOnDeviceEngines"), L("The on-device engines are not available."));
}

// Whatever is not nemotronLatin gets the multilingual service, so this must be called only for the
// two variants named in the callers' cases. The English one has a service class of its own.
NemotronTranscriptionService& nemotron(OnDeviceEngine engine)
{
    return engine == OnDeviceEngine::nemotronLatin ? NemotronTranscriptionService::sharedLatin()
                                                   : NemotronTranscriptionService::sharedMultilingual();
}

} // namespace

QCoro::Task<Expected<QString, Failure>> SharedOnDeviceEngines::transcribe(OnDeviceEngineCall call)
{
    switch (call.engine) {
    case OnDeviceEngine::nemotronLatin:
    case OnDeviceEngine::nemotronMultilingual:
        // A chunkMs of 560 is passed on as 560; 1120 stands in only when the call holds none,
        // which does not happen for calls built by OnDeviceEngineRoutes::callFor.
        co_return co_await nemotron(call.engine).transcribe(call.file, call.language, call.chunkMs.value_or(1120));
    case OnDeviceEngine::parakeetUnified:
        co_return co_await UnifiedTranscriptionService::shared().transcribe(call.file);
    case OnDeviceEngine::nemotronEnglish:
        co_return co_await NemotronEnTranscriptionService::shared().transcribe(call.file, call.chunkMs.value_or(1120));
    case OnDeviceEngine::parakeetTDT:
        co_return co_await ParakeetTranscriptionService::shared().transcribe(call.file);
    case OnDeviceEngine::whisper:
        co_return co_await WhisperTranscriptionService::shared().transcribe(call.file, call.model, call.language,
                                                                            call.prompt);
    }
    // Each case above returns, so this is reached only by an engine value without a case. Without
    // it such a call would run off the end of a coroutine that owes a result, which is undefined
    // behaviour.
    co_return unexpected(engineUnavailable());
}

QCoro::Task<> SharedOnDeviceEngines::validateInstalledModel(OnDeviceEngine engine, int chunkMs)
{
    switch (engine) {
    case OnDeviceEngine::nemotronLatin:
    case OnDeviceEngine::nemotronMultilingual:
        co_await nemotron(engine).validateInstalledModel(chunkMs);
        break;
    case OnDeviceEngine::parakeetUnified:
        co_await UnifiedTranscriptionService::shared().validateInstalledModel();
        break;
    case OnDeviceEngine::nemotronEnglish:
        co_await NemotronEnTranscriptionService::shared().validateInstalledModel(chunkMs);
        break;
    case OnDeviceEngine::parakeetTDT:
        co_await ParakeetTranscriptionService::shared().validateInstalledModel();
        break;
    case OnDeviceEngine::whisper:
        break;
    }
}

bool SharedOnDeviceEngines::isModelDownloadError(const Failure& error) const
{
    // A yes makes the routes report a missing model and skip the check of the installed folder.
    return ModelHubDownloader::isDownloadError(error);
}

} // namespace tirn
