#pragma once

#include "base/Expected.h"
#include "base/Failure.h"
#include "speech/local/ModelHubDownloader.h"
#include "speech/local/RecognizerBackend.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace tirn {

// Decodes an audio file into 16 kHz mono float samples; called away from the main thread.
using SampleDecoder = std::function<Expected<std::vector<float>, Failure>(const QString& path)>;

// Brings a model folder to a complete copy of a hub repository.
using ModelFetcher = std::function<QCoro::Task<Expected<void, Failure>>(
    HubRepository repository, QString folder, ProgressHandler progress, CancellationToken cancel)>;

// Where a model package's models come from and what reads them: the hub downloader (or the
// fetcher given in its place), the recogniser library and the audio decoder, each the
// platform's unless one is given. Tests give a package their own.
class ModelSource {
public:
    // Empty or null arguments take the platform's part.
    ModelSource(const QUrl& hubBaseUrl, std::shared_ptr<RecognizerBackend> backend, SampleDecoder decoder,
                ModelFetcher fetcher);
    ~ModelSource();
    ModelSource(const ModelSource&) = delete;
    ModelSource& operator=(const ModelSource&) = delete;

    ModelHubDownloader& downloader() const { return *m_downloader; }
    std::shared_ptr<RecognizerBackend> backend() const { return m_backend; }
    const SampleDecoder& decoder() const { return m_decoder; }

    // Downloads what the folder lacks. Main thread.
    QCoro::Task<Expected<void, Failure>> fetch(HubRepository repository, QString folder, ProgressHandler progress,
                                               CancellationToken cancel) const;

private:
    std::unique_ptr<ModelHubDownloader> m_downloader;
    std::shared_ptr<RecognizerBackend> m_backend;
    SampleDecoder m_decoder;
    ModelFetcher m_fetcher;
};

} // namespace tirn
