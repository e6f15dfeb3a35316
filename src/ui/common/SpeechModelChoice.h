#pragma once

#include "model/TranscriptionProvider.h"

#include <QStringList>

namespace tirn {

class LocalModelAutoDownloader;
class ModelContext;
class TranscriptionMode;
class WhisperModelStore;

// The rules shared by the editors that choose a mode's speech provider and model: which of a
// provider's models are on this computer and which are still to be downloaded, what a change
// of provider does to the model, and when a missing model starts downloading. The install
// tests read model folders on disk (a handful of file checks, nothing read whole).
class SpeechModelChoice {
public:
    SpeechModelChoice(WhisperModelStore& store, LocalModelAutoDownloader& downloader);
    // Over the run's model store and downloader.
    static SpeechModelChoice shared();

    // The provider's models whose files are all here (every model of a cloud provider), in
    // the provider's order.
    QStringList downloadedModels(const TranscriptionMode& mode) const;
    // The on-device provider's models still to be downloaded; empty for a cloud provider.
    QStringList modelsToDownload(const TranscriptionMode& mode) const;

    // Stores the provider; a model the provider does not offer gives way to the first one
    // already downloaded, else its first model, else nothing. True when the model changed.
    bool setProvider(TranscriptionMode& mode, TranscriptionProvider provider) const;

    // Whether the mode's model is a streaming Nemotron one, which has analysis windows.
    static bool showsChunkWindow(const TranscriptionMode& mode);
    // The window at which the mode's model is installed: its own when it is one we offer,
    // else the application-wide one.
    static int effectiveChunkMs(const TranscriptionMode& mode);

    // When the mode's on-device model is missing, starts the run that downloads the missing
    // models of every mode (the downloader outlives the caller) and returns true.
    bool startDownloadIfMissing(const TranscriptionMode& mode, ModelContext& context) const;

    WhisperModelStore& store() const { return *m_store; }

private:
    bool isInstalled(const TranscriptionMode& mode, const QString& modelID) const;

    WhisperModelStore* m_store;
    LocalModelAutoDownloader* m_downloader;
};

} // namespace tirn
