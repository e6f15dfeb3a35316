#pragma once

#include "speech/local/ModelSource.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace tirn {

// The model repositories of the on-device speech package.
enum class SpeechRepository { nemotronMultilingual, nemotronEnglish, parakeetUnified, parakeetV3 };

// The on-device speech package: where its models live, where they come from, and what
// loads them. The engines reach the model hub, the recogniser library and the audio
// decoder only through it, so tests give them a package of their own.
class SpeechPackage {
public:
    struct Options {
        QString packageFolder;                      // empty: Documents/"SpeechModels"
        QUrl hubBaseUrl;                            // empty: the public model hub
        std::shared_ptr<RecognizerBackend> backend; // null: the platform's backend
        SampleDecoder decoder;                      // null: the platform's decoder
        ModelFetcher fetcher;                       // null: the hub downloader
    };

    explicit SpeechPackage(Options options = {});
    ~SpeechPackage();
    SpeechPackage(const SpeechPackage&) = delete;
    SpeechPackage& operator=(const SpeechPackage&) = delete;

    // The process-wide package, created on first use.
    static SpeechPackage& shared();

    // The package's own folder, and the models root inside it.
    QString packageFolder() const;
    QString modelsRoot() const;
    // The folder of a repository, or the models root when none is given.
    QString folder(std::optional<SpeechRepository> repository = std::nullopt) const;

    // "fr-FR" names the "latin" variant folder, "auto" the "multilingual" one.
    static QString variantFolderName(const QString& languageTag);
    static QString metadataFileName() { return ModelHubDownloader::metadataFileName(); }

    // The hub repository that holds a model; `chunkMs` chooses the Nemotron window.
    static HubRepository hubRepository(SpeechRepository repository, int chunkMs = 0);
    // The transducer files in a model folder, quantised ones first.
    static TransducerModelFiles transducerFiles(const QString& folder);

    ModelHubDownloader& downloader() const { return m_source.downloader(); }
    // Downloads what the folder lacks (the hub downloader unless the package was given
    // another fetcher). Main thread.
    QCoro::Task<Expected<void, Failure>> fetch(HubRepository repository, QString folder, ProgressHandler progress,
                                               CancellationToken cancel) const;
    std::shared_ptr<RecognizerBackend> backend() const { return m_source.backend(); }
    // The whole file as 16 kHz mono float samples (FFmpeg unless the package was given
    // another decoder). Blocking: any thread but the main one.
    Expected<std::vector<float>, Failure> decode(const QString& path) const;

private:
    QString m_packageFolder;
    ModelSource m_source;
};

} // namespace tirn
