#pragma once

#include "ui/models/ModelsPageBackend.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

namespace tirn {

class LocalModelEngine;
class NemotronEnTranscriptionService;
class NemotronTranscriptionService;
class ParakeetTranscriptionService;
class UnifiedTranscriptionService;
class WhisperModelStore;

// The page's view of the on-device engines and the Whisper model store: every row reads
// their observable state and every action starts their own work. `changed` follows their
// change signals. Main thread.
class SharedModelsPageBackend : public ModelsPageBackend {
    Q_OBJECT
public:
    // The services behind the rows. They must outlive the backend and every task it
    // starts (the process-wide ones live for the whole run).
    struct Services {
        WhisperModelStore* whisperStore = nullptr;
        ParakeetTranscriptionService* parakeet = nullptr;
        UnifiedTranscriptionService* unified = nullptr;
        NemotronTranscriptionService* latin = nullptr;
        NemotronTranscriptionService* multilingual = nullptr;
        NemotronEnTranscriptionService* english = nullptr;

        // The process-wide instances.
        static Services shared();
    };

    // On the process-wide instances.
    explicit SharedModelsPageBackend(QObject* parent = nullptr);
    explicit SharedModelsPageBackend(Services services, QObject* parent = nullptr);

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
    LocalModelEngine* engine(PackageModel model) const;
    NemotronTranscriptionService& nemotron(PackageModel model) const;
    // The tasks hold the services, never the backend: the page may go while they run. A
    // deletion tells the page when it ends, since removing the files of an engine that was
    // never loaded changes none of the engine's state.
    static QCoro::Task<> loadTask(Services services, PackageModel model, std::optional<int> chunkMs);
    static QCoro::Task<> cancelTask(Services services, PackageModel model);
    static QCoro::Task<> deleteTask(Services services, PackageModel model, QPointer<ModelsPageBackend> page);
    static QCoro::Task<> whisperDownloadTask(WhisperModelStore* store, WhisperModel entry);
    static QCoro::Task<> whisperCancelTask(WhisperModelStore* store, WhisperModel entry);
    static QCoro::Task<> deleteAllPackageModelsTask(ParakeetTranscriptionService* parakeet,
                                                    QPointer<ModelsPageBackend> page);

    Services m_services;
};

} // namespace tirn
