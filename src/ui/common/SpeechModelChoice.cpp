/*
 * Sorts a provider's models into installed and missing, and keeps a mode's provider and model
 * consistent with each other. Both lists come from one install test over the same provider order,
 * so together they hold each offered model once. The object holds only pointers to the store and
 * the downloader, so copies share them and both must outlive every copy. Changes are written
 * straight into the mode passed in; saving is left to the caller.
 */
#include "ui/common/SpeechModelChoice.h"

#include "base/Detached.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContext.h"
#include "speech/local/LocalModelAutoDownloader.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/WhisperModelStore.h"

namespace tirn {

namespace {

// The coroutine keeps only the two pointers and owns neither object, so both must stay alive until
// the run ends.
QCoro::Task<> downloadMissing(LocalModelAutoDownloader* downloader, ModelContext* context)
{
    co_await downloader->run(*context);
}

} // namespace

SpeechModelChoice::SpeechModelChoice(WhisperModelStore& store, LocalModelAutoDownloader& downloader)
    : m_store(&store), m_downloader(&downloader)
{
}

SpeechModelChoice SpeechModelChoice::shared()
{
    return SpeechModelChoice(WhisperModelStore::shared(), LocalModelAutoDownloader::shared());
}

bool SpeechModelChoice::isInstalled(const TranscriptionMode& mode, const QString& modelID) const
{
    switch (mode.transcriptionProvider()) {
    case TranscriptionProvider::parakeet:
        // Here a model counts as installed for one analysis window, so the same identifier can be
        // present at one window and missing at another.
        return !m_store->localModelMissing(modelID, effectiveChunkMs(mode));
    case TranscriptionProvider::whisperLocal:
        return m_store->isDownloaded(modelID);
    default:
        // Counting the other providers' models as installed is what leaves their download list
        // empty.
        return true;
    }
}

QStringList SpeechModelChoice::downloadedModels(const TranscriptionMode& mode) const
{
    QStringList out;
    for (const QString& id : transcription_provider::models(mode.transcriptionProvider()))
        if (isInstalled(mode, id))
            out.append(id);
    return out;
}

QStringList SpeechModelChoice::modelsToDownload(const TranscriptionMode& mode) const
{
    QStringList out;
    for (const QString& id : transcription_provider::models(mode.transcriptionProvider()))
        if (!isInstalled(mode, id))
            out.append(id);
    return out;
}

bool SpeechModelChoice::setProvider(TranscriptionMode& mode, TranscriptionProvider provider) const
{
    // Written before the lists are read: `downloadedModels` takes the provider from the mode, and
    // would otherwise list the old provider's models.
    mode.transcriptionProviderRaw = transcription_provider::rawValue(provider);
    const QStringList models = transcription_provider::models(provider);
    if (models.contains(mode.transcriptionModel))
        return false;
    const QStringList downloaded = downloadedModels(mode);
    const QString model = !downloaded.isEmpty() ? downloaded.first() : models.value(0);
    // Equal only when the provider offers no model and the mode's was already empty, since a model
    // found in the list has returned above.
    if (model == mode.transcriptionModel)
        return false;
    mode.transcriptionModel = model;
    return true;
}

bool SpeechModelChoice::showsChunkWindow(const TranscriptionMode& mode)
{
    if (mode.transcriptionProvider() != TranscriptionProvider::parakeet)
        return false;
    // Identifiers are matched exactly, so another streaming model shows its windows only once it
    // is listed here.
    static const QStringList streaming = {QStringLiteral("nemotron-latin-0.6b"),
                                          QStringLiteral("nemotron-multilingual-0.6b"),
                                          QStringLiteral("nemotron-en-0.6b")};
    return streaming.contains(mode.transcriptionModel);
}

int SpeechModelChoice::effectiveChunkMs(const TranscriptionMode& mode)
{
    std::optional<int> own;
    // The round trip through `int` rejects values that do not fit: 4294968416 would narrow to 1120
    // and pass for a real window.
    if (mode.nemotronChunkMs && *mode.nemotronChunkMs == qint64(int(*mode.nemotronChunkMs)))
        own = int(*mode.nemotronChunkMs);
    return NemotronTranscriptionService::effectiveChunkMs(own);
}

bool SpeechModelChoice::startDownloadIfMissing(const TranscriptionMode& mode, ModelContext& context) const
{
    if (!m_store->modeNeedsLocalModelDownload(mode))
        return false;
    // The run is detached, so true means that it was started, not that the model is there.
    startDetached(downloadMissing(m_downloader, &context));
    return true;
}

} // namespace tirn
