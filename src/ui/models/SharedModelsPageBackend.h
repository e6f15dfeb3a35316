#pragma once

#include "ui/models/ModelsPageBackend.h"

#include <qcoro/qcorotask.h>

namespace tirn {

class LocalModelEngine;

// The page's view of the process-wide engines and Whisper model store.
class SharedModelsPageBackend : public ModelsPageBackend {
    Q_OBJECT
public:
    explicit SharedModelsPageBackend(QObject* parent = nullptr);

    QList<WhisperRow> whisperRows() const override;
    void downloadWhisper(const QString& variant) override;
    void cancelWhisperDownload(const QString& variant) override;
    void deleteWhisper(const QString& variant) override;

    EngineModelState modelState(PackageModel model) const override;
    double downloadProgress(PackageModel model) const override;
    bool isInstalledOnDisk(PackageModel model) const override;
    bool isWindowInstalled(PackageModel model, int chunkMs) const override;
    QString displayName(PackageModel model) const override;

    void load(PackageModel model, std::optional<int> chunkMs) override;
    void cancelDownload(PackageModel model) override;
    void deleteModel(PackageModel model) override;
    void deleteAll() override;

private:
    // Null while the engine of that model is not part of this build.
    LocalModelEngine* engine(PackageModel model) const;
    static QCoro::Task<> loadTask(PackageModel model, std::optional<int> chunkMs);
    static QCoro::Task<> cancelTask(PackageModel model);
    static QCoro::Task<> deleteTask(PackageModel model);
    static QCoro::Task<> deleteAllTask();
};

} // namespace tirn
