/*
 * Loads speech models through sherpa-onnx's C interface and wraps each recogniser in a class that
 * owns it. Creation converts the paths to UTF-8, fills a zeroed configuration and turns a null
 * handle into a failure. The streaming wrapper keeps one stream across calls, while the offline
 * and Whisper wrappers share `decodeWhole`, which makes a stream for each recording. Each
 * wrapper's mutex makes its transcription calls take turns, and its destructor releases the
 * handle.
 */
#include "speech/local/SherpaRecognizerBackend.h"

#include "base/Localization.h"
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
    // `constData` pointers into these arrays go into the configuration, so the arrays must be
    // neither modified nor destroyed while it is in use.
    QByteArray encoder, decoder, joiner, tokens;
    explicit Utf8Files(const TransducerModelFiles& f)
        : encoder(f.encoder.toUtf8()), decoder(f.decoder.toUtf8()), joiner(f.joiner.toUtf8()), tokens(f.tokens.toUtf8())
    {
    }

    // The streaming and the offline model configurations share these fields; the texts
    // must outlive the configuration's use.
    template <typename ModelConfig>
    void fill(ModelConfig& model, int numThreads) const
    {
        model.transducer.encoder = encoder.constData();
        model.transducer.decoder = decoder.constData();
        model.transducer.joiner = joiner.constData();
        model.tokens = tokens.constData();
        model.num_threads = numThreads;
        model.provider = "cpu";
    }
};

// Owns both the recogniser and its current stream. `m_stream` may be null after a failed creation,
// and each public method that needs a stream reports that as a failure; `reset` may be called
// again to try for a new one.
class SherpaStreamingRecognizer : public StreamingRecognizer {
public:
    explicit SherpaStreamingRecognizer(const SherpaOnnxOnlineRecognizer* recognizer) : m_recognizer(recognizer)
    {
        m_stream = SherpaOnnxCreateOnlineStream(m_recognizer);
    }
    ~SherpaStreamingRecognizer() override
    {
        // The stream goes first because it belongs to the recogniser, which must still exist at
        // that point.
        if (m_stream)
            SherpaOnnxDestroyOnlineStream(m_stream);
        SherpaOnnxDestroyOnlineRecognizer(m_recognizer);
    }

    Expected<void, Failure> reset() override
    {
        std::lock_guard lock(m_mutex);
        if (m_stream)
            SherpaOnnxDestroyOnlineStream(m_stream);
        // A new stream drops earlier audio and text, and also the language option, so
        // `setLanguage` has to be called again after each `reset`.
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
        // The QByteArray needs a name: its buffer must last through the call below. For "auto" the
        // value is an empty string, which also replaces a language set earlier on this stream.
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
        // A piece is 60 seconds, or 960,000 samples. A recording of 2,400,000 samples goes in as
        // 960,000, 960,000 and 480,000. Decoding after each piece keeps undecoded audio from
        // piling up, and empty input just returns the current text.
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
        // The order matters: the end of input makes the last frames decodable, and `decodeReady`
        // then works through them. The stream takes no more samples after this, so the next
        // recording starts with `reset`.
        SherpaOnnxOnlineStreamInputFinished(m_stream);
        decodeReady();
        return currentText();
    }

private:
    // Runs with `m_mutex` held by the caller and a non-null stream. It does not lock by itself,
    // because std::mutex cannot be locked twice by one thread.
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
        // Makes a deep copy, since `text` belongs to the result destroyed on the next line. A null
        // text becomes an empty string.
        const QString text = QString::fromUtf8(result->text ? result->text : "");
        SherpaOnnxDestroyOnlineRecognizerResult(result);
        return text;
    }

    std::mutex m_mutex;
    const SherpaOnnxOnlineRecognizer* m_recognizer;
    const SherpaOnnxOnlineStream* m_stream = nullptr;
};

// Decodes one recording on a fresh stream of an offline recogniser.
Expected<QString, Failure> decodeWhole(const SherpaOnnxOfflineRecognizer* recognizer, const float* samples, size_t n)
{
    // A stream that cannot be created is a failure, but a missing result gives an empty text, the
    // same as a recording without speech. Callers hold their own mutex around this call.
    const SherpaOnnxOfflineStream* stream = SherpaOnnxCreateOfflineStream(recognizer);
    if (!stream)
        return unexpected(Failure(APIError::invalidResponse()));
    SherpaOnnxAcceptWaveformOffline(stream, kSampleRate, samples, int32_t(n));
    SherpaOnnxDecodeOfflineStream(recognizer, stream);
    const SherpaOnnxOfflineRecognizerResult* result = SherpaOnnxGetOfflineStreamResult(stream);
    QString text;
    if (result) {
        text = QString::fromUtf8(result->text ? result->text : "");
        SherpaOnnxDestroyOfflineRecognizerResult(result);
    }
    SherpaOnnxDestroyOfflineStream(stream);
    return text;
}

class SherpaOfflineRecognizer : public OfflineRecognizer {
public:
    explicit SherpaOfflineRecognizer(const SherpaOnnxOfflineRecognizer* recognizer) : m_recognizer(recognizer) {}
    ~SherpaOfflineRecognizer() override { SherpaOnnxDestroyOfflineRecognizer(m_recognizer); }

    Expected<QString, Failure> transcribe(const std::vector<float>& samples) override
    {
        // One recording at a time: a second caller waits for the first.
        std::lock_guard lock(m_mutex);
        return decodeWhole(m_recognizer, samples.data(), samples.size());
    }

private:
    std::mutex m_mutex;
    const SherpaOnnxOfflineRecognizer* m_recognizer;
};

// The languages of the multilingual Whisper models. The library ends the process on a code
// its model does not know, so nothing else ever reaches it.
bool isWhisperLanguage(const QString& code)
{
    // Split once, on first use. The match is exact and case-sensitive: "fr" is found, while "FR"
    // and "fr-FR" are not.
    static const QStringList codes =
        QStringLiteral("en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs ro da hu ta no th "
                       "ur hr bg lt la mi "
                       "ml cy sk te fa lv bn sr az sl kn et mk br eu is hy ne mn bs kk sq sw gl mr pa si km sn yo so "
                       "af oc ka be tg sd "
                       "gu am yi lo uz fo ht ps tk nn mt sa lb my bo tl mg as tt ln ha ba jw su")
            .split(QLatin1Char(' '));
    return codes.contains(code);
}

class SherpaWhisperRecognizer : public WhisperRecognizer {
public:
    // Copies the configuration, but only its pointers, not the texts. Sharing `files` keeps those
    // paths valid for each later `SherpaOnnxOfflineRecognizerSetConfig` call.
    SherpaWhisperRecognizer(const SherpaOnnxOfflineRecognizer* recognizer,
                            const SherpaOnnxOfflineRecognizerConfig& config, std::shared_ptr<Utf8Files> files)
        : m_recognizer(recognizer), m_config(config), m_files(std::move(files))
    {
    }
    ~SherpaWhisperRecognizer() override { SherpaOnnxDestroyOfflineRecognizer(m_recognizer); }

    Expected<QString, Failure> transcribe(const std::vector<float>& samples, const QString& language) override
    {
        // The language belongs to the recogniser's configuration, not to the stream: one
        // recording at a time sets it and decodes.
        std::lock_guard lock(m_mutex);
        // A code outside the list is not an error: it becomes empty, and the model detects the
        // language.
        const QByteArray code = isWhisperLanguage(language) ? language.toUtf8() : QByteArray();
        m_config.model_config.whisper.language = code.constData();
        SherpaOnnxOfflineRecognizerSetConfig(m_recognizer, &m_config);
        // `code` is destroyed when this method returns, so the stored configuration goes back to a
        // literal instead of keeping a dangling pointer.
        m_config.model_config.whisper.language = "";

        // Samples past 464,000 (29 seconds) are left out, so a caller with a longer recording must
        // split it first.
        return decodeWhole(m_recognizer, samples.data(), std::min(samples.size(), size_t(kMaxSamples)));
    }

private:
    std::mutex m_mutex;
    const SherpaOnnxOfflineRecognizer* m_recognizer;
    SherpaOnnxOfflineRecognizerConfig m_config;
    std::shared_ptr<Utf8Files> m_files; // the paths that m_config points at
};

} // namespace

// Reduces a tag to its lower-case primary part: "fr-FR" gives "fr", and "PT" gives "pt". Empty and
// "auto" both give an empty string, which stands for automatic choice.
QString SherpaRecognizerBackend::languageOption(const QString& tag)
{
    if (tag.isEmpty() || tag == QLatin1String("auto"))
        return {};
    return tag.section(QLatin1Char('-'), 0, 0).toLower();
}

Expected<std::shared_ptr<StreamingRecognizer>, Failure> SherpaRecognizerBackend::createStreaming(
    const StreamingRecognizerConfig& config)
{
    const Utf8Files files(config.files);
    SherpaOnnxOnlineRecognizerConfig c;
    // Members not set below are then null or 0 instead of indeterminate stack bytes, which the
    // library would read as pointers.
    std::memset(&c, 0, sizeof c);
    files.fill(c.model_config, config.numThreads);
    c.decoding_method = "greedy_search";
    // One dictation is one utterance: no endpoint cuts it.
    c.enable_endpoint = 0;
    const SherpaOnnxOnlineRecognizer* recognizer = SherpaOnnxCreateOnlineRecognizer(&c);
    if (!recognizer)
        return unexpected(loadFailure());
    auto wrapped = std::make_shared<SherpaStreamingRecognizer>(recognizer);
    // A constructor cannot return a failure, so this `reset` is what reports a stream that could
    // not be created. On failure `wrapped` goes out of scope and releases the recogniser.
    if (auto ready = wrapped->reset(); !ready)
        return unexpected(ready.error());
    return std::shared_ptr<StreamingRecognizer>(wrapped);
}

Expected<std::shared_ptr<OfflineRecognizer>, Failure> SherpaRecognizerBackend::createOffline(
    const OfflineRecognizerConfig& config)
{
    const Utf8Files files(config.files);
    // Held in a local variable so that the pointer stored in `c` remains valid until the
    // recogniser has been created.
    const QByteArray modelType = config.modelType.toUtf8();
    SherpaOnnxOfflineRecognizerConfig c;
    std::memset(&c, 0, sizeof c);
    files.fill(c.model_config, config.numThreads);
    c.model_config.model_type = modelType.constData();
    c.decoding_method = "greedy_search";
    const SherpaOnnxOfflineRecognizer* recognizer = SherpaOnnxCreateOfflineRecognizer(&c);
    if (!recognizer)
        return unexpected(loadFailure());
    return std::shared_ptr<OfflineRecognizer>(std::make_shared<SherpaOfflineRecognizer>(recognizer));
}

Expected<std::shared_ptr<WhisperRecognizer>, Failure> SherpaRecognizerBackend::createWhisper(
    const WhisperRecognizerConfig& config)
{
    // Shared, unlike the local copies in the other two creators, because the Whisper wrapper
    // passes the configuration to the library again for each recording. Whisper has no joiner, so
    // that path stays empty and is not put in `c`.
    auto files =
        std::make_shared<Utf8Files>(TransducerModelFiles{config.encoder, config.decoder, QString(), config.tokens});
    SherpaOnnxOfflineRecognizerConfig c;
    std::memset(&c, 0, sizeof c);
    c.model_config.whisper.encoder = files->encoder.constData();
    c.model_config.whisper.decoder = files->decoder.constData();
    c.model_config.whisper.language = "";
    c.model_config.whisper.task = "transcribe";
    c.model_config.tokens = files->tokens.constData();
    c.model_config.num_threads = config.numThreads;
    c.model_config.provider = "cpu";
    c.decoding_method = "greedy_search";
    const SherpaOnnxOfflineRecognizer* recognizer = SherpaOnnxCreateOfflineRecognizer(&c);
    if (!recognizer)
        return unexpected(loadFailure());
    // Passes on the same configuration the recogniser was created with, so later updates change
    // the language alone.
    return std::shared_ptr<WhisperRecognizer>(std::make_shared<SherpaWhisperRecognizer>(recognizer, c, files));
}

bool SherpaRecognizerBackend::isWhisperLanguage(const QString& code)
{
    // The qualifier is needed: inside this member, the bare name would find the member itself and
    // recurse without end.
    return tirn::isWhisperLanguage(code);
}

} // namespace tirn
