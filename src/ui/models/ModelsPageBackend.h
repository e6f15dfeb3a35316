#pragma once

#include "model/WhisperModel.h"
#include "speech/local/EngineModelState.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tirn {

// What the local models page reads from the on-device engines and the Whisper model store,
// and the one call behind each of its actions. The page owns no model state: every action
// starts the service's own work and the outcome comes back through `changed`. Main thread.
class ModelsPageBackend : public QObject {
    Q_OBJECT
public:
    // The models of the on-device speech package, in the page's order.
    enum class PackageModel { parakeetV3, parakeetUnified, nemotronLatin, nemotronMultilingual, nemotronEnglish };

    struct WhisperRow {
        WhisperModel entry;
        std::optional<double> progress; // while its download runs
        std::optional<QString> error;   // the last failure text
        bool specializing = false;
        bool downloaded = false;
    };

    using QObject::QObject;

    static bool hasWindows(PackageModel model)
    {
        return model == PackageModel::nemotronLatin || model == PackageModel::nemotronMultilingual
            || model == PackageModel::nemotronEnglish;
    }

    // The Whisper catalogue in its order, each with its state.
    virtual QList<WhisperRow> whisperRows() const = 0;
    virtual void downloadWhisper(const QString& variant) = 0;
    virtual void cancelWhisperDownload(const QString& variant) = 0;
    // At once; the store unloads the model if the engine holds it.
    virtual void deleteWhisper(const QString& variant) = 0;

    virtual EngineModelState modelState(PackageModel model) const = 0;
    virtual double downloadProgress(PackageModel model) const = 0;
    // The file test of a model whose engine is not loaded: the model (or, with windows, at
    // least one window) is on disk.
    virtual bool isInstalledOnDisk(PackageModel model) const = 0;
    virtual bool isWindowInstalled(PackageModel model, int chunkMs) const = 0;
    // "Parakeet v3", "Nemotron latin", …: the row's name and the one its confirmation shows.
    virtual QString displayName(PackageModel model) const = 0;

    // Each starts a task and returns; failures show up in the engine's state.
    virtual void load(PackageModel model, std::optional<int> chunkMs) = 0;
    virtual void cancelDownload(PackageModel model) = 0;
    // The confirmed deletion: the model's folder, every window of a Nemotron model.
    virtual void deleteModel(PackageModel model) = 0;
    // Every Whisper model first (at once), then a task removing the whole speech package.
    virtual void deleteAll() = 0;

Q_SIGNALS:
    // Some value the page shows may have changed.
    void changed();
};

} // namespace tirn
