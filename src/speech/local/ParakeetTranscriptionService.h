#pragma once

#include "speech/local/LocalModelEngine.h"

namespace tirn {

class NemotronTranscriptionService;
class NemotronEnTranscriptionService;
class UnifiedTranscriptionService;
class SilenceTrimmer;

// The multilingual Parakeet TDT v3 engine ("parakeet-tdt-0.6b-v3"): one model folder, a
// whole recording per call, no lock. It also owns the removal of every model of the
// on-device speech package.
class ParakeetTranscriptionService : public LocalModelEngine {
    Q_OBJECT
public:
    using ModelState = EngineModelState;
    using OfflineResult = Expected<std::shared_ptr<OfflineRecognizer>, Failure>;

    // The other users of the package, which the removal of all its models sets back to
    // `notLoaded`. Null members are skipped.
    struct PackageEngines {
        NemotronTranscriptionService* latin = nullptr;
        NemotronTranscriptionService* multilingual = nullptr;
        NemotronEnTranscriptionService* english = nullptr;
        UnifiedTranscriptionService* unified = nullptr;
        SilenceTrimmer* trimmer = nullptr;
    };

    // The shared instance resets the other shared engines and the shared silence trimmer.
    static ParakeetTranscriptionService& shared();
    ParakeetTranscriptionService(SpeechPackage& package, PackageEngines siblings, QObject* parent = nullptr);

    static QString modelID() { return QStringLiteral("parakeet-tdt-0.6b-v3"); }

    QCoro::Task<OfflineResult> load();
    QCoro::Task<Expected<QString, Failure>> transcribe(QString audioPath);
    QCoro::Task<> cancel();
    QCoro::Task<> validateInstalledModel();
    // Removes the package's whole folder (only it: nothing beside it) and leaves every
    // engine of the package `notLoaded`. Never fails.
    QCoro::Task<> deleteAllLocalModels();
    void resetAllEngines();

    // The package's folder of the Parakeet v3 repository.
    QString modelFolder() const;
    bool isInstalled() const;

private:
    // The folder, layout and log texts of the model.
    static WholeModelLoad wholeModel();

    PackageEngines m_siblings;
};

} // namespace tirn
