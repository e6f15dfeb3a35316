/*
 * Maps a mode to the on-device engine that serves it and builds the callbacks through which the
 * banner reads and drives the shared engines. rowFor() picks the row; packageEngine turns a
 * package row into an engine and its load, while Whisper has its own callbacks, keyed by variant.
 * Loads and downloads start as detached tasks, so callers do not wait for them and learn the
 * outcome from the engines' observable state.
 */
#include "ui/home/MissingModelEngines.h"

#include "base/Detached.h"
#include "model/TranscriptionMode.h"
#include "model/WhisperModel.h"
#include "speech/local/NemotronEnTranscriptionService.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/OnDeviceEngine.h"
#include "speech/local/ParakeetTranscriptionService.h"
#include "speech/local/UnifiedTranscriptionService.h"
#include "speech/local/WhisperModelStore.h"

namespace tirn {

namespace {

// The load runs as a task of its own, not tied to the banner; its error is recorded by the
// engine in its state.
template <typename Engine>
QCoro::Task<> loadWithChunk(Engine& engine, int chunkMs)
{
    // The coroutine keeps only a reference to the engine, so the engine must outlive the load. The
    // callers here pass shared instances.
    co_await engine.load(chunkMs);
}

template <typename Engine>
QCoro::Task<> loadWhole(Engine& engine)
{
    co_await engine.load();
}

// The model is taken by value, so the coroutine holds its own copy and does not depend on the
// caller's loop over the catalogue.
QCoro::Task<> downloadWhisper(WhisperModel model)
{
    co_await WhisperModelStore::shared().download(model);
}

// A template because load() is called on the concrete engine type, while the banner sees it only
// as a LocalModelEngine, to which the pointer converts.
template <typename Engine>
MissingModelEngines::PackageEngine streaming(Engine& engine)
{
    return {&engine, [&engine](int chunkMs) { startDetached(loadWithChunk(engine, chunkMs)); }};
}

// Gives the same shape as streaming() but drops the chunk size, so the banner can call every load
// in one way.
template <typename Engine>
MissingModelEngines::PackageEngine offline(Engine& engine)
{
    return {&engine, [&engine](int) { startDetached(loadWhole(engine)); }};
}

} // namespace

MissingModelRow MissingModelEngines::rowFor(const TranscriptionMode& mode)
{
    const std::optional<OnDeviceEngine> engine =
        on_device_engine::forModel(mode.transcriptionProvider(), mode.transcriptionModel);
    if (!engine)
        return MissingModelRow::none;
    // There is no default case, so a compiler can warn when an engine is added without a row. The
    // return after the switch covers a value outside the enum.
    switch (*engine) {
    case OnDeviceEngine::nemotronLatin:
        return MissingModelRow::nemotronLatin;
    case OnDeviceEngine::nemotronMultilingual:
        return MissingModelRow::nemotronMultilingual;
    case OnDeviceEngine::nemotronEnglish:
        return MissingModelRow::nemotronEnglish;
    case OnDeviceEngine::parakeetUnified:
        return MissingModelRow::unified;
    case OnDeviceEngine::parakeetTDT:
        return MissingModelRow::parakeet;
    case OnDeviceEngine::whisper:
        return MissingModelRow::whisper;
    }
    return MissingModelRow::none;
}

// The callbacks look up their engine or store when called, not when this set is built. Copies of
// the result therefore all act on the same shared instances.
MissingModelEngines MissingModelEngines::shared()
{
    MissingModelEngines engines;
    engines.needsDownload = [](const TranscriptionMode& mode) {
        return WhisperModelStore::needsLocalModelDownload(mode);
    };
    engines.displayName = [](const QString& modelID) { return WhisperModelStore::displayName(modelID); };
    engines.effectiveChunkMs = [](std::optional<int> overrideMs) {
        return NemotronTranscriptionService::effectiveChunkMs(overrideMs);
    };
    engines.packageEngine = [](MissingModelRow row) -> std::optional<PackageEngine> {
        switch (row) {
        case MissingModelRow::nemotronLatin:
            return streaming(NemotronTranscriptionService::sharedLatin());
        case MissingModelRow::nemotronMultilingual:
            return streaming(NemotronTranscriptionService::sharedMultilingual());
        case MissingModelRow::nemotronEnglish:
            return streaming(NemotronEnTranscriptionService::shared());
        case MissingModelRow::unified:
            return offline(UnifiedTranscriptionService::shared());
        case MissingModelRow::parakeet:
            return offline(ParakeetTranscriptionService::shared());
        // Covers the Whisper row, served by the callbacks below, and the row for no engine at all.
        default:
            return std::nullopt;
        }
    };
    WhisperStore& whisper = engines.whisper.emplace();
    // Four signals lead to one callback, which gets no arguments and must read the store again. Qt
    // drops the connections when the context is destroyed.
    whisper.observe = [](QObject* context, std::function<void()> onChange) {
        WhisperModelStore& store = WhisperModelStore::shared();
        QObject::connect(&store, &WhisperModelStore::progressChanged, context, onChange);
        QObject::connect(&store, &WhisperModelStore::specializingChanged, context, onChange);
        QObject::connect(&store, &WhisperModelStore::pathsRevisionChanged, context, onChange);
        QObject::connect(&store, &WhisperModelStore::errorsChanged, context, onChange);
    };
    whisper.failure = [](const QString& variant) -> std::optional<QString> {
        const auto& errors = WhisperModelStore::shared().errors();
        const auto it = errors.constFind(variant);
        return it == errors.constEnd() ? std::nullopt : std::optional<QString>(*it);
    };
    // A missing entry and a zero differ: with no entry the banner offers its button, with 0.0 it
    // shows an empty bar.
    whisper.progress = [](const QString& variant) -> std::optional<double> {
        const auto& progress = WhisperModelStore::shared().progress();
        const auto it = progress.constFind(variant);
        return it == progress.constEnd() ? std::nullopt : std::optional<double>(*it);
    };
    whisper.specializing = [](const QString& variant) {
        return WhisperModelStore::shared().specializing().contains(variant);
    };
    // Looks the variant up because the store takes a whole model. It stops at the first match, so
    // one call starts at most one download, and an unknown variant starts none.
    whisper.download = [](const QString& variant) {
        for (const WhisperModel& model : WhisperModel::catalogue())
            if (model.variant == variant) {
                startDetached(downloadWhisper(model));
                return;
            }
    };
    return engines;
}

} // namespace tirn
