#include "ui/home/MissingModelEngines.h"

#include "model/TranscriptionMode.h"
#include "speech/local/ModelHubDownloader.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/UnifiedTranscriptionService.h"

namespace tirn {

MissingModelRow MissingModelEngines::rowFor(const TranscriptionMode& mode)
{
    switch (mode.transcriptionProvider()) {
    case TranscriptionProvider::parakeet:
        if (auto variant = NemotronTranscriptionService::variantForModelID(mode.transcriptionModel))
            return *variant == NemotronTranscriptionService::Variant::latin ? MissingModelRow::nemotronLatin
                                                                           : MissingModelRow::nemotronMultilingual;
        if (mode.transcriptionModel == QLatin1String("nemotron-en-0.6b"))
            return MissingModelRow::nemotronEnglish;
        if (mode.transcriptionModel == UnifiedTranscriptionService::modelID())
            return MissingModelRow::unified;
        return MissingModelRow::parakeet;
    case TranscriptionProvider::whisperLocal:
        return MissingModelRow::whisper;
    default:
        return MissingModelRow::none;
    }
}

MissingModelEngines MissingModelEngines::shared()
{
    MissingModelEngines engines;
    engines.effectiveChunkMs = [](std::optional<int> overrideMs) {
        return NemotronTranscriptionService::effectiveChunkMs(overrideMs);
    };
    engines.displayName = [](const QString& modelID) { return modelID; };
    engines.packageEngine = [](MissingModelRow row) -> std::optional<PackageEngine> {
        auto nemotron = [](NemotronTranscriptionService& engine) {
            return PackageEngine{&engine, [&engine](int chunkMs) {
                                     QCoro::Task<> detached = [](NemotronTranscriptionService& e, int ms) -> QCoro::Task<> {
                                         co_await e.load(ms);
                                     }(engine, chunkMs);
                                     Q_UNUSED(detached);
                                 }};
        };
        switch (row) {
        case MissingModelRow::nemotronLatin: return nemotron(NemotronTranscriptionService::sharedLatin());
        case MissingModelRow::nemotronMultilingual: return nemotron(NemotronTranscriptionService::sharedMultilingual());
        case MissingModelRow::unified: {
            auto& engine = UnifiedTranscriptionService::shared();
            return PackageEngine{&engine, [&engine](int) {
                                     QCoro::Task<> detached = [](UnifiedTranscriptionService& e) -> QCoro::Task<> {
                                         co_await e.load();
                                     }(engine);
                                     Q_UNUSED(detached);
                                 }};
        }
        default: return std::nullopt;
        }
    };
    engines.needsDownload = [](const TranscriptionMode& mode) {
        switch (rowFor(mode)) {
        case MissingModelRow::nemotronLatin:
        case MissingModelRow::nemotronMultilingual: {
            auto& engine = rowFor(mode) == MissingModelRow::nemotronLatin ? NemotronTranscriptionService::sharedLatin()
                                                                          : NemotronTranscriptionService::sharedMultilingual();
            const std::optional<int> chunk = mode.nemotronChunkMs ? std::optional<int>(int(*mode.nemotronChunkMs)) : std::nullopt;
            return !ModelHubDownloader::isComplete(engine.modelFolder(NemotronTranscriptionService::effectiveChunkMs(chunk)));
        }
        case MissingModelRow::unified:
            return !ModelHubDownloader::isComplete(UnifiedTranscriptionService::shared().modelFolder());
        default:
            return false;
        }
    };
    return engines;
}

} // namespace tirn
