#pragma once

#include "speech/local/ModelHubDownloader.h"
#include "speech/local/SpeechPackage.h"
#include "speech/local/WhisperPipeline.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace tirn {

// Where the Whisper models live and how they are fetched and loaded: the sherpa-onnx
// Whisper exports from the model hub, laid out under Documents/"huggingface". The engine
// and the model store reach the hub, the recogniser library and the audio decoder only
// through it, so tests give them a package of their own.
class WhisperPackage {
public:
    struct Options {
        QString documentsFolder;                    // empty: the application's Documents folder
        QUrl hubBaseUrl;                            // empty: the public model hub
        std::shared_ptr<RecognizerBackend> backend; // null: the platform's backend
        SampleDecoder decoder;                      // null: the platform's decoder
        ModelFetcher fetcher;                       // null: the hub downloader
    };

    explicit WhisperPackage(Options options = {});
    ~WhisperPackage();
    WhisperPackage(const WhisperPackage&) = delete;
    WhisperPackage& operator=(const WhisperPackage&) = delete;

    static WhisperPackage& shared();

    // The local name of the repository that holds every variant ("owner/name").
    static QString repositoryID() { return QStringLiteral("csukuangfj/sherpa-onnx-whisper"); }
    // The hub repository and files of a variant; absent for a variant without an export.
    static std::optional<HubRepository> hubRepository(const QString& variant);
    // The export's short name ("tiny", "turbo", "large-v3"…); absent when there is none.
    static std::optional<QString> exportName(const QString& variant);

    // Documents/"huggingface" and the folders inside it; absent without a Documents folder.
    std::optional<QString> hubFolder() const;
    std::optional<QString> repositoryFolder() const;
    std::optional<QString> hubCacheFolder() const;
    std::optional<QString> variantFolder(const QString& variant) const;
    std::optional<QString> partialDownloadFolder(const QString& variant) const;

    // Brings the variant's folder to a complete copy of its export and yields the folder.
    // Main thread; cancelled through the token.
    QCoro::Task<Expected<QString, Failure>> download(QString variant, ProgressHandler progress,
                                                     CancellationToken cancel) const;
    // Loads the variant, fetching it first when its folder is not complete. Main thread;
    // the loading itself runs away from it.
    QCoro::Task<Expected<std::shared_ptr<WhisperPipeline>, Failure>> createPipeline(QString variant,
                                                                                    CancellationToken cancel) const;

    std::shared_ptr<RecognizerBackend> backend() const { return m_source.backend(); }

private:
    QString m_documentsFolder;
    ModelSource m_source;
};

} // namespace tirn
