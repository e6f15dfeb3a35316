/*
 * Holds the parts that a model package works with and fills in a default for the downloader's
 * address, the recogniser backend and the decoder when they are not given. fetch() hands a
 * download to the given fetcher or, without one, to the hub downloader.
 */
#include "speech/local/ModelSource.h"

#include "media/AudioFileConverter.h"
#include "speech/local/SherpaRecognizerBackend.h"

namespace tirn {

// The downloader is built even when a fetcher is given, because downloader() returns a reference
// to it.
ModelSource::ModelSource(const QUrl& hubBaseUrl, std::shared_ptr<RecognizerBackend> backend, SampleDecoder decoder,
                         ModelFetcher fetcher)
    : m_downloader(std::make_unique<ModelHubDownloader>(
        hubBaseUrl.isEmpty() ? QUrl(QString::fromLatin1(ModelHubDownloader::kDefaultBaseUrl)) : hubBaseUrl)),
      m_backend(backend ? std::move(backend) : std::make_shared<SherpaRecognizerBackend>()),
      m_decoder(decoder ? std::move(decoder)
                        : SampleDecoder([](const QString& path) { return AudioFileConverter::decode16kMono(path); })),
      m_fetcher(std::move(fetcher))
{
}

ModelSource::~ModelSource() = default;

QCoro::Task<Expected<void, Failure>> ModelSource::fetch(HubRepository repository, QString folder,
                                                        ProgressHandler progress, CancellationToken cancel) const
{
    // An empty fetcher is not replaced in the constructor: being empty is what selects the
    // downloader.
    if (m_fetcher)
        co_return co_await m_fetcher(std::move(repository), std::move(folder), std::move(progress), std::move(cancel));
    co_return co_await m_downloader->download(std::move(repository), std::move(folder), std::move(progress),
                                              std::move(cancel));
}

} // namespace tirn
