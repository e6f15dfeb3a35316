/*
 * Connects the models page to the speech engines and the Whisper store. Reads go straight to a
 * service or to the files in its folder, so no state is cached here. Downloads, loads, cancels and
 * package deletions start as detached coroutines that carry copies of the service pointers; the
 * caller gets no result, and the page learns of the effects through the services' signals, all
 * relayed as one changed(). Package models are picked by switches over PackageModel, so a new
 * model needs a case in each switch and a place in the constructor's list.
 */
#include "ui/models/SharedModelsPageBackend.h"

#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/Localization.h"
#include "speech/local/LocalModelIntegrity.h"
#include "speech/local/NemotronEnTranscriptionService.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/ParakeetTranscriptionService.h"
#include "speech/local/UnifiedTranscriptionService.h"
#include "speech/local/WhisperModelStore.h"

#include <chrono>

#include <qcoro/qcorotimer.h>

namespace tirn {

namespace {

using Model = ModelsPageBackend::PackageModel;

// The speech package's name of the quantised Unified encoder.
const QString kUnifiedEncoder = QStringLiteral("encoder.int8.onnx");
// Used by loadTask() when no window is given; the two Parakeet models have no window and ignore
// it.
constexpr int kDefaultWindowMs = 1120;

void flow(const QString& text)
{
    debugLog(text, QStringLiteral("FLOW"));
}

// Turns a variant name from the page into a copy of its catalogue entry. An unknown name gives
// nullopt, which makes the three Whisper actions do nothing.
std::optional<WhisperModel> catalogueEntry(const QString& variant)
{
    for (const WhisperModel& entry : WhisperModel::catalogue()) {
        if (entry.variant == variant)
            return entry;
    }
    return std::nullopt;
}

} // namespace

SharedModelsPageBackend::Services SharedModelsPageBackend::Services::shared()
{
    // The values are matched to the fields by position, so they must follow the order in which
    // Services declares them. The Latin and multilingual fields have the same type: swapped, they
    // would still compile, and each row would act on the other's model.
    return Services{&WhisperModelStore::shared(),
                    &ParakeetTranscriptionService::shared(),
                    &UnifiedTranscriptionService::shared(),
                    &NemotronTranscriptionService::sharedLatin(),
                    &NemotronTranscriptionService::sharedMultilingual(),
                    &NemotronEnTranscriptionService::shared()};
}

SharedModelsPageBackend::SharedModelsPageBackend(QObject* parent) : SharedModelsPageBackend(Services::shared(), parent)
{
}

SharedModelsPageBackend::SharedModelsPageBackend(Services services, QObject* parent)
    : ModelsPageBackend(parent), m_services(services)
{
    // A model left out of this list would still load and delete, but its progress and state
    // changes would not refresh the page.
    for (Model model : {Model::parakeetV3, Model::parakeetUnified, Model::nemotronLatin, Model::nemotronMultilingual,
                        Model::nemotronEnglish}) {
        LocalModelEngine* e = engine(model);
        // One signal is joined to another: changed() says neither which model nor what changed, so
        // the receiver has to read the rows again.
        connect(e, &LocalModelEngine::modelStateChanged, this, &ModelsPageBackend::changed);
        connect(e, &LocalModelEngine::downloadProgressChanged, this, &ModelsPageBackend::changed);
    }
    WhisperModelStore* store = m_services.whisperStore;
    connect(store, &WhisperModelStore::progressChanged, this, &ModelsPageBackend::changed);
    connect(store, &WhisperModelStore::errorsChanged, this, &ModelsPageBackend::changed);
    connect(store, &WhisperModelStore::specializingChanged, this, &ModelsPageBackend::changed);
    connect(store, &WhisperModelStore::pathsRevisionChanged, this, &ModelsPageBackend::changed);
}

LocalModelEngine* SharedModelsPageBackend::engine(PackageModel model) const
{
    switch (model) {
    case Model::parakeetV3:
        return m_services.parakeet;
    case Model::parakeetUnified:
        return m_services.unified;
    case Model::nemotronLatin:
    case Model::nemotronMultilingual:
        return &nemotron(model);
    case Model::nemotronEnglish:
        return m_services.english;
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler can warn when a new model lacks a case.
    return m_services.parakeet;
}

// Any model but nemotronLatin gives the multilingual service, so callers must narrow to the two
// Nemotron cases first, as the switches here do.
NemotronTranscriptionService& SharedModelsPageBackend::nemotron(PackageModel model) const
{
    return model == Model::nemotronLatin ? *m_services.latin : *m_services.multilingual;
}

// ---- Whisper rows ----

QList<ModelsPageBackend::WhisperRow> SharedModelsPageBackend::whisperRows() const
{
    const WhisperModelStore& store = *m_services.whisperStore;
    QList<WhisperRow> rows;
    for (const WhisperModel& entry : WhisperModel::catalogue()) {
        // Both optionals start empty and are filled only if the store has an entry. A download at
        // 0.0 thus differs from no download: the first gives a progress of 0, the second none.
        WhisperRow row{entry, std::nullopt, std::nullopt, false, false};
        const auto progress = store.progress().constFind(entry.variant);
        if (progress != store.progress().constEnd())
            row.progress = *progress;
        const auto error = store.errors().constFind(entry.variant);
        if (error != store.errors().constEnd())
            row.error = *error;
        row.specializing = store.specializing().contains(entry.variant);
        row.downloaded = store.isDownloaded(entry.variant);
        rows.append(row);
    }
    return rows;
}

void SharedModelsPageBackend::downloadWhisper(const QString& variant)
{
    if (const std::optional<WhisperModel> entry = catalogueEntry(variant)) {
        // Tasks the page starts begin after the click that started them has returned.
        WhisperModelStore* store = m_services.whisperStore;
        // The task takes its parameters by value because a coroutine keeps its own copies of them,
        // whereas the captures last only as long as the lambda object.
        launchDetached(store, [store, model = *entry] { return whisperDownloadTask(store, model); });
    }
}

void SharedModelsPageBackend::cancelWhisperDownload(const QString& variant)
{
    if (const std::optional<WhisperModel> entry = catalogueEntry(variant)) {
        WhisperModelStore* store = m_services.whisperStore;
        launchDetached(store, [store, model = *entry] { return whisperCancelTask(store, model); });
    }
}

void SharedModelsPageBackend::deleteWhisper(const QString& variant)
{
    // Called directly, without a task, and followed by no changed() here: the refresh depends on
    // the store's own signals.
    if (const std::optional<WhisperModel> entry = catalogueEntry(variant))
        m_services.whisperStore->deleteModel(*entry);
}

QCoro::Task<> SharedModelsPageBackend::whisperDownloadTask(WhisperModelStore* store, WhisperModel entry)
{
    // Its outcome, failure included, comes back through the store's progress and errors.
    co_await store->download(entry);
}

QCoro::Task<> SharedModelsPageBackend::whisperCancelTask(WhisperModelStore* store, WhisperModel entry)
{
    co_await store->cancelDownload(entry);
}

// ---- Package rows ----

EngineModelState SharedModelsPageBackend::modelState(PackageModel model) const
{
    return engine(model)->modelState();
}

double SharedModelsPageBackend::downloadProgress(PackageModel model) const
{
    return engine(model)->downloadProgress();
}

// The Parakeet models are judged by the files in their folders, whatever the engine's state: v3
// needs its whole required list, Unified just the encoder. For a Nemotron model one installed
// window is enough; isWindowInstalled() tells which.
bool SharedModelsPageBackend::isInstalledOnDisk(PackageModel model) const
{
    switch (model) {
    case Model::parakeetV3:
        return LocalModelIntegrity::allFilesExist(m_services.parakeet->modelFolder(),
                                                  LocalModelIntegrity::parakeetRequiredFiles());
    case Model::parakeetUnified:
        return LocalModelIntegrity::allFilesExist(m_services.unified->modelFolder(), {kUnifiedEncoder});
    case Model::nemotronLatin:
    case Model::nemotronMultilingual:
        return nemotron(model).isAnyChunkInstalled();
    case Model::nemotronEnglish:
        return m_services.english->isAnyChunkInstalled();
    }
    return false;
}

bool SharedModelsPageBackend::isWindowInstalled(PackageModel model, int chunkMs) const
{
    switch (model) {
    case Model::nemotronLatin:
    case Model::nemotronMultilingual:
        // Each window length has its own folder, and metadata.json alone stands for the whole
        // window.
        return LocalModelIntegrity::allFilesExist(nemotron(model).modelFolder(chunkMs),
                                                  {QStringLiteral("metadata.json")});
    case Model::nemotronEnglish:
        return m_services.english->isInstalled(chunkMs);
    case Model::parakeetV3:
    case Model::parakeetUnified:
        // These models have no windows to choose from; isInstalledOnDisk() answers for them.
        return false;
    }
    return false;
}

QString SharedModelsPageBackend::displayName(PackageModel model) const
{
    switch (model) {
    case Model::parakeetV3:
        return L("Parakeet v3");
    case Model::parakeetUnified:
        return L("Parakeet Unified");
    case Model::nemotronLatin:
        return NemotronTranscriptionService::displayName(NemotronTranscriptionService::Variant::latin);
    case Model::nemotronMultilingual:
        return NemotronTranscriptionService::displayName(NemotronTranscriptionService::Variant::multilingual);
    case Model::nemotronEnglish:
        return L("Nemotron (anglais)");
    }
    return {};
}

void SharedModelsPageBackend::load(PackageModel model, std::optional<int> chunkMs)
{
    launchDetached(engine(model),
                   [services = m_services, model, chunkMs] { return loadTask(services, model, chunkMs); });
}

void SharedModelsPageBackend::cancelDownload(PackageModel model)
{
    // The loading task itself is not touched: this only asks the engine to cancel, and how the
    // load then ends is up to the engine.
    launchDetached(engine(model), [services = m_services, model] { return cancelTask(services, model); });
}

void SharedModelsPageBackend::deleteModel(PackageModel model)
{
    launchDetached(engine(model), [services = m_services, model, page = QPointer<ModelsPageBackend>(this)] {
        return deleteTask(services, model, page);
    });
}

void SharedModelsPageBackend::deleteAll()
{
    // The Whisper models go at once, the speech package's whole folder in a task of its own.
    m_services.whisperStore->deleteAll();
    // One engine clears the folder for all the package models, so a single task with the Parakeet
    // service is enough.
    ParakeetTranscriptionService* parakeet = m_services.parakeet;
    launchDetached(parakeet, [parakeet, page = QPointer<ModelsPageBackend>(this)] {
        return deleteAllPackageModelsTask(parakeet, page);
    });
}

QCoro::Task<> SharedModelsPageBackend::loadTask(Services services, PackageModel model, std::optional<int> chunkMs)
{
    // The failure stays in the engine's state, which the page shows.
    const int window = chunkMs.value_or(kDefaultWindowMs);
    switch (model) {
    case Model::parakeetV3: {
        const ParakeetTranscriptionService::OfflineResult loaded = co_await services.parakeet->load();
        Q_UNUSED(loaded);
        break;
    }
    case Model::parakeetUnified: {
        const UnifiedTranscriptionService::OfflineResult loaded = co_await services.unified->load();
        Q_UNUSED(loaded);
        break;
    }
    case Model::nemotronLatin:
    case Model::nemotronMultilingual: {
        // Picked from the copied services, since this static task has no backend on which to call
        // nemotron().
        NemotronTranscriptionService* service = model == Model::nemotronLatin ? services.latin : services.multilingual;
        const NemotronTranscriptionService::StreamingResult loaded = co_await service->load(window);
        Q_UNUSED(loaded);
        break;
    }
    case Model::nemotronEnglish: {
        const NemotronEnTranscriptionService::StreamingResult loaded = co_await services.english->load(window);
        Q_UNUSED(loaded);
        break;
    }
    }
}

QCoro::Task<> SharedModelsPageBackend::cancelTask(Services services, PackageModel model)
{
    switch (model) {
    case Model::parakeetV3:
        co_await services.parakeet->cancel();
        break;
    case Model::parakeetUnified:
        co_await services.unified->cancel();
        break;
    case Model::nemotronLatin:
        co_await services.latin->cancel();
        break;
    case Model::nemotronMultilingual:
        co_await services.multilingual->cancel();
        break;
    case Model::nemotronEnglish:
        co_await services.english->cancel();
        break;
    }
}

QCoro::Task<> SharedModelsPageBackend::deleteTask(Services services, PackageModel model,
                                                  QPointer<ModelsPageBackend> page)
{
    switch (model) {
    case Model::parakeetV3: {
        // The folder is read before the deletion starts and kept in the coroutine's frame, so it
        // stays valid while the task is suspended.
        const QString folder = services.parakeet->modelFolder();
        co_await services.parakeet->deleteModel(folder);
        // Logged after the await, so the line appears only once the deletion call has finished.
        flow(QStringLiteral("APP Parakeet: modèle v3 supprimé (rangée)"));
        break;
    }
    case Model::parakeetUnified: {
        const QString folder = services.unified->modelFolder();
        co_await services.unified->deleteModel(folder);
        flow(QStringLiteral("APP ParakeetUnified: modèle supprimé (rangée)"));
        break;
    }
    // The Nemotron engines remove every window and log it themselves.
    case Model::nemotronLatin:
        co_await services.latin->deleteAll();
        break;
    case Model::nemotronMultilingual:
        co_await services.multilingual->deleteAll();
        break;
    case Model::nemotronEnglish:
        co_await services.english->deleteAll();
        break;
    }
    // Tested after the last await, since the page may go during any suspension; a test made
    // earlier would prove nothing here.
    if (page)
        Q_EMIT page->changed();
}

QCoro::Task<> SharedModelsPageBackend::deleteAllPackageModelsTask(ParakeetTranscriptionService* parakeet,
                                                                  QPointer<ModelsPageBackend> page)
{
    // Never fails: what was removed shows in the rows afterwards.
    co_await parakeet->deleteAllLocalModels();
    if (page)
        Q_EMIT page->changed();
}

} // namespace tirn
