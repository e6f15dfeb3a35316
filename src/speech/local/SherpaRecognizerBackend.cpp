#include "speech/local/SherpaRecognizerBackend.h"

#include "core/Localization.h"
#include "speech/local/SherpaOnnxCApi.h"

#include <QByteArray>
#include <cstring>
#include <mutex>

namespace tirn {

namespace {

constexpr int32_t kSampleRate = 16000;

Failure loadFailure()
{
    return Failure::other(QStringLiteral("SherpaOnnx"),
                          L("Le modèle de reconnaissance n'a pas pu être chargé (fichiers manquants ou illisibles)."));
}

// Keeps the UTF-8 copies of the paths alive while the library reads the configuration.
struct Utf8Files {
    QByteArray encoder, decoder, joiner, tokens;
    explicit Utf8Files(const TransducerModelFiles& f)
        : encoder(f.encoder.toUtf8()), decoder(f.decoder.toUtf8()), joiner(f.joiner.toUtf8()), tokens(f.tokens.toUtf8())
    {
    }
};

class SherpaStreamingRecognizer : public StreamingRecognizer {
public:
    explicit SherpaStreamingRecognizer(const SherpaOnnxOnlineRecognizer* recognizer) : m_recognizer(recognizer)
    {
        m_stream = SherpaOnnxCreateOnlineStream(m_recognizer);
    }
    ~SherpaStreamingRecognizer() override
    {
        if (m_stream)
            SherpaOnnxDestroyOnlineStream(m_stream);
        SherpaOnnxDestroyOnlineRecognizer(m_recognizer);
    }

    Expected<void, Failure> reset() override
    {
        std::lock_guard lock(m_mutex);
        if (m_stream)
            SherpaOnnxDestroyOnlineStream(m_stream);
        m_stream = SherpaOnnxCreateOnlineStream(m_recognizer);
        if (!m_stream)
            return unexpected(Failure(APIError::invalidResponse()));
        return {};
    }

    Expected<void, Failure> setLanguage(const QString& tag) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_stream)
            return unexpected(Failure(APIError::invalidResponse()));
        const QByteArray value = SherpaRecognizerBackend::languageOption(tag).toUtf8();
        SherpaOnnxOnlineStreamSetOption(m_stream, "language", value.constData());
        return {};
    }

    Expected<QString, Failure> acceptSamples(const std::vector<float>& samples) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_stream)
            return unexpected(Failure(APIError::invalidResponse()));
        // The library takes a 32-bit count: feed long recordings in pieces.
        constexpr size_t piece = 16000 * 60;
        for (size_t offset = 0; offset < samples.size(); offset += piece) {
            const size_t n = std::min(piece, samples.size() - offset);
            SherpaOnnxOnlineStreamAcceptWaveform(m_stream, kSampleRate, samples.data() + offset, int32_t(n));
            decodeReady();
        }
        return currentText();
    }

    Expected<QString, Failure> finish() override
    {
        std::lock_guard lock(m_mutex);
        if (!m_stream)
            return unexpected(Failure(APIError::invalidResponse()));
        SherpaOnnxOnlineStreamInputFinished(m_stream);
        decodeReady();
        return currentText();
    }

private:
    void decodeReady()
    {
        while (SherpaOnnxIsOnlineStreamReady(m_recognizer, m_stream))
            SherpaOnnxDecodeOnlineStream(m_recognizer, m_stream);
    }

    QString currentText()
    {
        const SherpaOnnxOnlineRecognizerResult* result = SherpaOnnxGetOnlineStreamResult(m_recognizer, m_stream);
        if (!result)
            return {};
        const QString text = QString::fromUtf8(result->text ? result->text : "");
        SherpaOnnxDestroyOnlineRecognizerResult(result);
        return text;
    }

    std::mutex m_mutex;
    const SherpaOnnxOnlineRecognizer* m_recognizer;
    const SherpaOnnxOnlineStream* m_stream = nullptr;
};

class SherpaOfflineRecognizer : public OfflineRecognizer {
public:
    explicit SherpaOfflineRecognizer(const SherpaOnnxOfflineRecognizer* recognizer) : m_recognizer(recognizer) {}
    ~SherpaOfflineRecognizer() override { SherpaOnnxDestroyOfflineRecognizer(m_recognizer); }

    Expected<QString, Failure> transcribe(const std::vector<float>& samples) override
    {
        // One recording at a time: a second caller waits for the first.
        std::lock_guard lock(m_mutex);
        const SherpaOnnxOfflineStream* stream = SherpaOnnxCreateOfflineStream(m_recognizer);
        if (!stream)
            return unexpected(Failure(APIError::invalidResponse()));
        SherpaOnnxAcceptWaveformOffline(stream, kSampleRate, samples.data(), int32_t(samples.size()));
        SherpaOnnxDecodeOfflineStream(m_recognizer, stream);
        const SherpaOnnxOfflineRecognizerResult* result = SherpaOnnxGetOfflineStreamResult(stream);
        QString text;
        if (result) {
            text = QString::fromUtf8(result->text ? result->text : "");
            SherpaOnnxDestroyOfflineRecognizerResult(result);
        }
        SherpaOnnxDestroyOfflineStream(stream);
        return text;
    }

private:
    std::mutex m_mutex;
    const SherpaOnnxOfflineRecognizer* m_recognizer;
};

} // namespace

QString SherpaRecognizerBackend::languageOption(const QString& tag)
{
    if (tag.isEmpty() || tag == QLatin1String("auto"))
        return {};
    return tag.section(QLatin1Char('-'), 0, 0).toLower();
}

Expected<std::shared_ptr<StreamingRecognizer>, Failure> SherpaRecognizerBackend::createStreaming(const StreamingRecognizerConfig& config)
{
    const Utf8Files files(config.files);
    SherpaOnnxOnlineRecognizerConfig c;
    std::memset(&c, 0, sizeof c);
    c.model_config.transducer.encoder = files.encoder.constData();
    c.model_config.transducer.decoder = files.decoder.constData();
    c.model_config.transducer.joiner = files.joiner.constData();
    c.model_config.tokens = files.tokens.constData();
    c.model_config.num_threads = config.numThreads;
    c.model_config.provider = "cpu";
    c.decoding_method = "greedy_search";
    // One dictation is one utterance: no endpoint cuts it.
    c.enable_endpoint = 0;
    const SherpaOnnxOnlineRecognizer* recognizer = SherpaOnnxCreateOnlineRecognizer(&c);
    if (!recognizer)
        return unexpected(loadFailure());
    auto wrapped = std::make_shared<SherpaStreamingRecognizer>(recognizer);
    if (auto ready = wrapped->reset(); !ready)
        return unexpected(ready.error());
    return std::shared_ptr<StreamingRecognizer>(wrapped);
}

Expected<std::shared_ptr<OfflineRecognizer>, Failure> SherpaRecognizerBackend::createOffline(const OfflineRecognizerConfig& config)
{
    const Utf8Files files(config.files);
    const QByteArray modelType = config.modelType.toUtf8();
    SherpaOnnxOfflineRecognizerConfig c;
    std::memset(&c, 0, sizeof c);
    c.model_config.transducer.encoder = files.encoder.constData();
    c.model_config.transducer.decoder = files.decoder.constData();
    c.model_config.transducer.joiner = files.joiner.constData();
    c.model_config.tokens = files.tokens.constData();
    c.model_config.num_threads = config.numThreads;
    c.model_config.provider = "cpu";
    c.model_config.model_type = modelType.constData();
    c.decoding_method = "greedy_search";
    const SherpaOnnxOfflineRecognizer* recognizer = SherpaOnnxCreateOfflineRecognizer(&c);
    if (!recognizer)
        return unexpected(loadFailure());
    return std::shared_ptr<OfflineRecognizer>(std::make_shared<SherpaOfflineRecognizer>(recognizer));
}

} // namespace tirn
