#pragma once

#include "base/SharedManagerLock.h"
#include "speech/local/LocalModelEngine.h"

#include <optional>

namespace tirn {

// The English-only Nemotron streaming engine ("nemotron-en-0.6b"). Each chunk window is a
// download of its own; one window's recogniser is loaded at a time, and one transcription
// at a time uses it.
class NemotronEnTranscriptionService : public LocalModelEngine {
    Q_OBJECT
public:
    using ModelState = EngineModelState;
    using StreamingResult = Expected<std::shared_ptr<StreamingRecognizer>, Failure>;

    static NemotronEnTranscriptionService& shared();
    explicit NemotronEnTranscriptionService(SpeechPackage& package = SpeechPackage::shared(),
                                            QObject* parent = nullptr);

    static QString modelID() { return QStringLiteral("nemotron-en-0.6b"); }
    // The recogniser receives at most this many samples (one minute) per call.
    static constexpr int kBlockSamples = 960000;

    std::optional<int> loadedChunkMs() const { return m_loadedChunkMs; }
    SharedManagerLock& managerLock() { return m_managerLock; }

    bool isLoadedOrLoading(int chunkMs) const;
    QCoro::Task<StreamingResult> load(int chunkMs);
    QCoro::Task<Expected<QString, Failure>> transcribe(QString audioPath, int chunkMs);
    QCoro::Task<> cancel();
    QCoro::Task<> deleteAll();
    QCoro::Task<> validateInstalledModel(int chunkMs);
    void unload();

    // The folder that holds every window of the model, and one window's folder.
    QString modelRootFolder() const;
    QString modelFolder(int chunkMs) const;
    bool isInstalled(int chunkMs) const;
    bool isAnyChunkInstalled() const;

private:
    SharedManagerLock m_managerLock;
};

} // namespace tirn
