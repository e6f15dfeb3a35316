#include "ui/models/SharedModelsPageBackend.h"

#include "core/DebugLog.h"
#include "core/Localization.h"
#include "speech/local/LocalModelIntegrity.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/UnifiedTranscriptionService.h"

#include <QDir>
#include <chrono>

#include <qcoro/qcorotimer.h>

namespace tirn {

namespace {

using Model = ModelsPageBackend::PackageModel;

NemotronTranscriptionService& nemotron(Model model)
{
    return model == Model::nemotronLatin ? NemotronTranscriptionService::sharedLatin()
                                         : NemotronTranscriptionService::sharedMultilingual();
}

// The speech package's name of the quantised Unified encoder.
const QString kUnifiedEncoder = QStringLiteral("encoder.int8.onnx");

// Tasks the page starts begin after the click that started them has returned.
QCoro::Task<> nextTurn()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

} // namespace

SharedModelsPageBackend::SharedModelsPageBackend(QObject* parent) : ModelsPageBackend(parent)
{
    for (Model model : {Model::parakeetV3, Model::parakeetUnified, Model::nemotronLatin, Model::nemotronMultilingual,
                        Model::nemotronEnglish}) {
        if (LocalModelEngine* e = engine(model)) {
            connect(e, &LocalModelEngine::modelStateChanged, this, &ModelsPageBackend::changed);
            connect(e, &LocalModelEngine::downloadProgressChanged, this, &ModelsPageBackend::changed);
        }
    }
}

LocalModelEngine* SharedModelsPageBackend::engine(PackageModel model) const
{
    switch (model) {
    case Model::parakeetUnified: return &UnifiedTranscriptionService::shared();
    case Model::nemotronLatin:
    case Model::nemotronMultilingual: return &nemotron(model);
    case Model::parakeetV3:
    case Model::nemotronEnglish: return nullptr;
    }
    return nullptr;
}

QList<ModelsPageBackend::WhisperRow> SharedModelsPageBackend::whisperRows() const
{
    QList<WhisperRow> rows;
    for (const WhisperModel& entry : WhisperModel::catalogue())
        rows.append(WhisperRow{entry, std::nullopt, std::nullopt, false, false});
    return rows;
}

void SharedModelsPageBackend::downloadWhisper(const QString& variant)
{
    Q_UNUSED(variant);
}

void SharedModelsPageBackend::cancelWhisperDownload(const QString& variant)
{
    Q_UNUSED(variant);
}

void SharedModelsPageBackend::deleteWhisper(const QString& variant)
{
    Q_UNUSED(variant);
}

EngineModelState SharedModelsPageBackend::modelState(PackageModel model) const
{
    const LocalModelEngine* e = engine(model);
    return e ? e->modelState() : EngineModelState::notLoaded();
}

double SharedModelsPageBackend::downloadProgress(PackageModel model) const
{
    const LocalModelEngine* e = engine(model);
    return e ? e->downloadProgress() : 0.0;
}

bool SharedModelsPageBackend::isInstalledOnDisk(PackageModel model) const
{
    switch (model) {
    case Model::parakeetUnified:
        return LocalModelIntegrity::allFilesExist(UnifiedTranscriptionService::shared().modelFolder(), {kUnifiedEncoder});
    case Model::nemotronLatin:
    case Model::nemotronMultilingual: return nemotron(model).isAnyChunkInstalled();
    case Model::parakeetV3:
    case Model::nemotronEnglish: return false;
    }
    return false;
}

bool SharedModelsPageBackend::isWindowInstalled(PackageModel model, int chunkMs) const
{
    switch (model) {
    case Model::nemotronLatin:
    case Model::nemotronMultilingual:
        return LocalModelIntegrity::allFilesExist(nemotron(model).modelFolder(chunkMs), {QStringLiteral("metadata.json")});
    case Model::nemotronEnglish:
    case Model::parakeetV3:
    case Model::parakeetUnified: return false;
    }
    return false;
}

QString SharedModelsPageBackend::displayName(PackageModel model) const
{
    switch (model) {
    case Model::parakeetV3: return L("Parakeet v3");
    case Model::parakeetUnified: return L("Parakeet Unified");
    case Model::nemotronLatin: return NemotronTranscriptionService::displayName(NemotronTranscriptionService::Variant::latin);
    case Model::nemotronMultilingual:
        return NemotronTranscriptionService::displayName(NemotronTranscriptionService::Variant::multilingual);
    case Model::nemotronEnglish: return L("Nemotron (anglais)");
    }
    return {};
}

void SharedModelsPageBackend::load(PackageModel model, std::optional<int> chunkMs)
{
    QCoro::Task<> detached = loadTask(model, chunkMs);
    Q_UNUSED(detached);
}

void SharedModelsPageBackend::cancelDownload(PackageModel model)
{
    QCoro::Task<> detached = cancelTask(model);
    Q_UNUSED(detached);
}

void SharedModelsPageBackend::deleteModel(PackageModel model)
{
    QCoro::Task<> detached = deleteTask(model);
    Q_UNUSED(detached);
}

void SharedModelsPageBackend::deleteAll()
{
    QCoro::Task<> detached = deleteAllTask();
    Q_UNUSED(detached);
}

QCoro::Task<> SharedModelsPageBackend::loadTask(PackageModel model, std::optional<int> chunkMs)
{
    co_await nextTurn();
    // The failure stays in the engine's state, which the page shows.
    switch (model) {
    case Model::parakeetUnified: {
        const UnifiedTranscriptionService::OfflineResult loaded = co_await UnifiedTranscriptionService::shared().load();
        Q_UNUSED(loaded);
        break;
    }
    case Model::nemotronLatin:
    case Model::nemotronMultilingual: {
        const int window = chunkMs.value_or(1120);
        const NemotronTranscriptionService::StreamingResult loaded = co_await nemotron(model).load(window);
        Q_UNUSED(loaded);
        break;
    }
    case Model::parakeetV3:
    case Model::nemotronEnglish: break;
    }
}

QCoro::Task<> SharedModelsPageBackend::cancelTask(PackageModel model)
{
    co_await nextTurn();
    switch (model) {
    case Model::parakeetUnified: co_await UnifiedTranscriptionService::shared().cancel(); break;
    case Model::nemotronLatin:
    case Model::nemotronMultilingual: co_await nemotron(model).cancel(); break;
    case Model::parakeetV3:
    case Model::nemotronEnglish: break;
    }
}

QCoro::Task<> SharedModelsPageBackend::deleteTask(PackageModel model)
{
    co_await nextTurn();
    switch (model) {
    case Model::parakeetUnified: {
        UnifiedTranscriptionService& unified = UnifiedTranscriptionService::shared();
        const QString folder = unified.modelFolder();
        co_await unified.deleteModel(folder);
        debugLog(QStringLiteral("APP ParakeetUnified: modèle supprimé (rangée)"), QStringLiteral("FLOW"));
        break;
    }
    case Model::nemotronLatin:
    case Model::nemotronMultilingual: co_await nemotron(model).deleteAll(); break;
    case Model::parakeetV3:
    case Model::nemotronEnglish: break;
    }
}

QCoro::Task<> SharedModelsPageBackend::deleteAllTask()
{
    co_await nextTurn();
}

} // namespace tirn
