/*
 * Transcribes whole audio files with the English streaming recogniser, which has one model folder
 * for each window size in milliseconds. transcribe() gets the recogniser through load(), decodes
 * the file in the background, then feeds it the samples block by block while holding
 * m_managerLock. Loading, cancelling and deleting are passed on to the base engine, together with
 * the folders and, where needed, the layout of this model.
 */
#include "speech/local/NemotronEnTranscriptionService.h"

#include "base/DebugLog.h"
#include "speech/local/BackgroundWork.h"
#include "speech/local/LocalModelIntegrity.h"
#include "speech/local/NemotronTranscriptionService.h"

#include <QDir>
#include <QFileInfo>

namespace tirn {

namespace {

const QString kPrefix = QStringLiteral("APP NemotronEN: ");
constexpr int kTrailingSilenceSamples = 16000;
const QString kEncoder = QStringLiteral("encoder.int8.onnx");

} // namespace

NemotronEnTranscriptionService& NemotronEnTranscriptionService::shared()
{
    // Created on first use and never deleted, so its destructor does not run at exit.
    static auto* service = new NemotronEnTranscriptionService();
    return *service;
}

NemotronEnTranscriptionService::NemotronEnTranscriptionService(SpeechPackage& package, QObject* parent)
    : LocalModelEngine(package, parent)
{
}

QString NemotronEnTranscriptionService::modelRootFolder() const
{
    return package().folder(SpeechRepository::nemotronEnglish);
}

// The size is normalised first, so requests that come to the same window share a folder; a
// normalised size of 1120 gives "1120ms".
QString NemotronEnTranscriptionService::modelFolder(int chunkMs) const
{
    const int size = NemotronTranscriptionService::normalizedChunkMs(chunkMs);
    return QDir(modelRootFolder()).filePath(QString::number(size) + QStringLiteral("ms"));
}

// A quick test of the encoder's presence alone; the full layout is used by load() and
// validateInstalledModel().
bool NemotronEnTranscriptionService::isInstalled(int chunkMs) const
{
    return LocalModelIntegrity::allFilesExist(modelFolder(chunkMs), {kEncoder});
}

bool NemotronEnTranscriptionService::isAnyChunkInstalled() const
{
    for (int size : NemotronTranscriptionService::supportedChunkMs()) {
        if (isInstalled(size))
            return true;
    }
    return false;
}

bool NemotronEnTranscriptionService::isLoadedOrLoading(int chunkMs) const
{
    return isWindowLoadedOrLoading(NemotronTranscriptionService::normalizedChunkMs(chunkMs));
}

QCoro::Task<NemotronEnTranscriptionService::StreamingResult> NemotronEnTranscriptionService::load(int chunkMs)
{
    const int size = NemotronTranscriptionService::normalizedChunkMs(chunkMs);
    // No installed test here: every load shows `downloading` until the package compiles.
    WindowLoad spec{SpeechRepository::nemotronEnglish,
                    LocalModelIntegrity::nemotronEnLayout(),
                    kPrefix,
                    size,
                    modelFolder(size),
                    false};
    co_return co_await loadWindow(std::move(spec));
}

QCoro::Task<Expected<QString, Failure>> NemotronEnTranscriptionService::transcribe(QString audioPath, int chunkMs)
{
    // Loading comes first, so a model that cannot be loaded fails the call before any audio is
    // decoded.
    auto loaded = co_await load(chunkMs);
    if (!loaded)
        co_return unexpected(loaded.error());
    // Our own reference: a switch of window meanwhile drops the engine's, not this one, so
    // the transcription finishes on the recogniser it started with.
    const std::shared_ptr<StreamingRecognizer> recognizer = *loaded;

    // Decoded before the lock is taken, so that two transcriptions read their files at once.
    SpeechPackage* pkg = &package();
    // The package is captured as a bare pointer and must outlive this background work.
    std::function<Expected<std::vector<float>, Failure>()> decode = [pkg, audioPath] { return pkg->decode(audioPath); };
    auto samples = co_await runInBackground<std::vector<float>>(std::move(decode));
    if (!samples)
        co_return unexpected(samples.error());
    // A second of silence lets the streaming model flush the last words.
    samples->insert(samples->end(), kTrailingSilenceSamples, 0.0f);

    // Held from reset() to finish(), because the recogniser keeps state between blocks and two
    // interleaved runs would mix their audio.
    co_await m_managerLock.acquire();
    std::function<Expected<QString, Failure>()> work = [recognizer,
                                                        all = std::move(*samples)]() -> Expected<QString, Failure> {
        // Clears what an earlier run left behind, such as one that failed before its finish().
        if (auto r = recognizer->reset(); !r)
            return unexpected(r.error());
        // No buffer holds more than a minute of audio.
        for (size_t offset = 0; offset < all.size(); offset += size_t(kBlockSamples)) {
            // The last block takes what remains: audio worth two and a half blocks goes in as two
            // full ones and a half.
            const size_t n = std::min(size_t(kBlockSamples), all.size() - offset);
            const std::vector<float> block(all.begin() + qsizetype(offset), all.begin() + qsizetype(offset + n));
            if (auto r = recognizer->acceptSamples(block); !r)
                return unexpected(r.error());
        }
        return recognizer->finish();
    };
    auto text = co_await runInBackground<QString>(std::move(work));
    // Errors come back as values in text, so the lock is released after a failed run as well.
    m_managerLock.release();
    co_return text;
}

QCoro::Task<> NemotronEnTranscriptionService::cancel()
{
    // The window folder of the load being cancelled, before the cancel forgets it.
    const QString folder = modelFolder(m_loadedChunkMs.value_or(1120));
    co_await cancelModelDownload(kPrefix, folder);
}

QCoro::Task<> NemotronEnTranscriptionService::deleteAll()
{
    // The parent of one window folder holds the folders of all sizes, so 1120 serves here only to
    // name a child.
    const QString folder = QFileInfo(modelFolder(1120)).path();
    co_await deleteAllWindows(kPrefix, folder);
}

QCoro::Task<> NemotronEnTranscriptionService::validateInstalledModel(int chunkMs)
{
    const int size = NemotronTranscriptionService::normalizedChunkMs(chunkMs);
    const QString folder = modelFolder(size);
    const ModelLayout layout = LocalModelIntegrity::nemotronEnLayout();
    co_await removeDamagedModel(kPrefix, folder, layout, size);
}

void NemotronEnTranscriptionService::unload()
{
    // This reset() is the engine's own, not the recogniser's that transcribe() calls; without a
    // loaded window it is skipped.
    if (m_loadedChunkMs)
        reset();
}

} // namespace tirn
