#pragma once

#include "speech/local/LocalModelEngine.h"

namespace tirn {

// The Parakeet Unified engine ("parakeet-unified-0.6b"): one model folder, no chunk
// windows and no lock; the whole recording goes to the recogniser in one call.
class UnifiedTranscriptionService : public LocalModelEngine {
    Q_OBJECT
public:
    using ModelState = EngineModelState;
    using OfflineResult = Expected<std::shared_ptr<OfflineRecognizer>, Failure>;

    static UnifiedTranscriptionService& shared();
    explicit UnifiedTranscriptionService(SpeechPackage& package = SpeechPackage::shared(), QObject* parent = nullptr);

    static QString modelID() { return QStringLiteral("parakeet-unified-0.6b"); }

    QCoro::Task<OfflineResult> load();
    QCoro::Task<Expected<QString, Failure>> transcribe(QString audioPath);
    QCoro::Task<> cancel();
    QCoro::Task<> validateInstalledModel();

    // The package's folder of the Parakeet Unified repository.
    QString modelFolder() const;

private:
    // The folder, layout and log texts of the model.
    static WholeModelLoad wholeModel();
};

} // namespace tirn
