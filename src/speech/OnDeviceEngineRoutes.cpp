/*
 * Chooses the on-device engine for a provider and model, runs the recording through it and sorts
 * its failures. callFor builds the call and transcribe awaits it. A cancellation then goes back as
 * it is, a network or download error becomes the one from missingModel, and any other failure is
 * returned unchanged while a detached task checks the installed model. That task shares ownership
 * of the engines, so it may outlive this object.
 */
#include "speech/OnDeviceEngineRoutes.h"

#include "base/Detached.h"
#include "base/Localization.h"
#include "speech/SharedOnDeviceEngines.h"
#include "speech/local/LocalModelAutoDownloader.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/WhisperModelStore.h"

#include <chrono>

#include <qcoro/qcorotimer.h>

namespace tirn {

OnDeviceEngineRoutes::OnDeviceEngineRoutes(std::shared_ptr<OnDeviceEngines> engines)
    : m_engines(engines ? std::move(engines) : std::make_shared<SharedOnDeviceEngines>())
{
}

std::optional<OnDeviceEngineCall> OnDeviceEngineRoutes::callFor(TranscriptionProvider provider,
                                                                const QString& workingFile, const QString& model,
                                                                const QString& language,
                                                                const std::optional<QString>& prompt,
                                                                std::optional<int> chunkSizeOverride)
{
    const std::optional<OnDeviceEngine> engine = on_device_engine::forModel(provider, model);
    if (!engine)
        return std::nullopt;
    OnDeviceEngineCall call;
    call.engine = *engine;
    call.file = workingFile;
    // The model id is passed on for Whisper alone; for the other engines the engine value already
    // stands for the model. There is no default branch, so an engine without a case here would
    // receive nothing but its file.
    switch (*engine) {
    case OnDeviceEngine::whisper:
        call.model = model;
        call.language = language;
        call.prompt = prompt;
        break;
    case OnDeviceEngine::nemotronLatin:
    case OnDeviceEngine::nemotronMultilingual:
        call.language = language;
        // Called for an absent override too, so the window is settled here and chunkMs always
        // holds a value for this engine.
        call.chunkMs = NemotronTranscriptionService::effectiveChunkMs(chunkSizeOverride);
        break;
    case OnDeviceEngine::nemotronEnglish:
        call.chunkMs = NemotronTranscriptionService::effectiveChunkMs(chunkSizeOverride);
        break;
    case OnDeviceEngine::parakeetUnified:
    case OnDeviceEngine::parakeetTDT:
        break;
    }
    return call;
}

QCoro::Task<Expected<QString, Failure>> OnDeviceEngineRoutes::transcribe(
    TranscriptionProvider provider, QString workingFile, QString model, QString language, std::optional<QString> prompt,
    std::optional<int> chunkSizeOverride, CancellationToken cancel)
{
    Q_UNUSED(cancel); // the engines run a recording to its end; a cancelled dictation drops the text
    const std::optional<OnDeviceEngineCall> call =
        callFor(provider, workingFile, model, language, prompt, chunkSizeOverride);
    if (!call)
        co_return unexpected(Failure(APIError::invalidResponse()));
    // Both locals live in the coroutine's frame and keep the engines alive during the await.
    // Nothing after it touches a member, so this object may be destroyed while the recording runs.
    const std::shared_ptr<OnDeviceEngines> engines = m_engines;
    const OnDeviceEngineCall engineCall = *call;
    Expected<QString, Failure> result = co_await engines->transcribe(engineCall);
    if (!result) {
        const Failure& error = result.error();
        // Tested first, so that a cancellation is neither reported as a missing model nor followed
        // by a check of the model folder, whatever else the error matches.
        if (LocalModelAutoDownloader::isCancellation(error))
            co_return result;
        // An engine meets the network only to fetch a model it lacks: the user learns that the
        // model is missing, not only how its download failed.
        if (error.meansNoNetwork() || engines->isModelDownloadError(error))
            co_return unexpected(missingModel(model, error));
        // Worked out again instead of read from the call, whose chunkMs is empty for engines
        // without a window, while the check takes a plain int.
        const int chunkMs = NemotronTranscriptionService::effectiveChunkMs(chunkSizeOverride);
        startDetached(verifyLocalModelAfterFailure(engines, provider, model, chunkMs));
    }
    co_return result;
}

Failure OnDeviceEngineRoutes::missingModel(const QString& model, const Failure& downloadError)
{
    const QString name = WhisperModelStore::displayName(model);
    QString cause = downloadError.localizedDescription();
    // The cause ends up inside parentheses in a sentence with its own full stop, so "Connection
    // lost..." is shown as "(Connection lost).". A cause made of dots alone becomes empty, which
    // ends the loop.
    while (cause.endsWith(QLatin1Char('.')))
        cause.chop(1);
    const QString text = downloadError.meansNoNetwork()
        ? Localization::format(QStringLiteral("Le modèle local %@ n'est pas téléchargé, et son téléchargement demande "
                                              "une connexion Internet (%@)."),
                               {name, cause})
        : Localization::format(
            QStringLiteral("Le modèle local %@ n'est pas téléchargé, et son téléchargement a échoué (%@)."),
            {name, cause});
    return Failure::other(QStringLiteral("TirnLocalModel"), text);
}

// Static and with its arguments by value: the caller's frame may be gone when this resumes, and a
// reference into it would dangle.
QCoro::Task<> OnDeviceEngineRoutes::verifyLocalModelAfterFailure(std::shared_ptr<OnDeviceEngines> engines,
                                                                 TranscriptionProvider provider, QString model,
                                                                 int chunkMs)
{
    // A task of its own: it begins once the failed call has handed its error back.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (provider != TranscriptionProvider::parakeet)
        co_return;
    const std::optional<OnDeviceEngine> engine = on_device_engine::forModel(provider, model);
    if (engine)
        co_await engines->validateInstalledModel(*engine, chunkMs);
}

} // namespace tirn
