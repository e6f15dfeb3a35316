#include "speech/local/SystemRecognizerStream.h"

#include "media/AudioFileConverter.h"

#include <algorithm>
#include <vector>

namespace tirn {

namespace {

// A sample as the decoder takes it.
qint16 decoderSample(float x)
{
    return qint16(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
}

// FNV-1a over the samples, to tell whether what was fed is the file's beginning.
constexpr quint64 digestStart = 14695981039346656037ull;
quint64 digestWith(quint64 digest, qint16 sample)
{
    const auto bits = quint16(sample);
    digest = (digest ^ (bits & 0xff)) * 1099511628211ull;
    return (digest ^ (bits >> 8)) * 1099511628211ull;
}

// Hands samples to the decoder in whole blocks, the last one partial.
struct DecoderBlocks {
    PocketSphinxRecognizer* recognizer = nullptr;
    std::vector<qint16> block;
    qint64 fed = 0;
    quint64 digest = digestStart;
    bool failed = false;

    void add(qint16 sample)
    {
        block.push_back(sample);
        if (block.size() == SystemRecognizerStream::blockSamples)
            flush();
    }
    void flush()
    {
        if (block.empty())
            return;
        for (const qint16 sample : block)
            digest = digestWith(digest, sample);
        if (!failed && !recognizer->process(block.data(), qsizetype(block.size())))
            failed = true;
        fed += qint64(block.size());
        block.clear();
    }
};

} // namespace

struct SystemRecognizerStream::State {
    SystemRecognizerCache* cache = nullptr;
    SystemRecognizerCache::Configuration configuration;
    std::unique_ptr<PocketSphinxRecognizer> recognizer;
    DecoderBlocks blocks;
    bool open = false; // an utterance is under way (worker only)

    // Worker only: ends the utterance and gives the decoder back.
    QString close()
    {
        QString text;
        if (open)
            text = recognizer->endUtterance();
        open = false;
        cache->giveBack(configuration, std::move(recognizer));
        return text;
    }
};

SystemRecognizerStream::SystemRecognizerStream(SystemRecognizerCache& cache,
                                               SystemRecognizerCache::Configuration configuration)
    : m_state(std::make_shared<State>()), m_cache(cache)
{
    m_state->cache = &cache;
    m_state->configuration = std::move(configuration);
    m_cache.run([state = m_state] {
        state->recognizer = state->cache->take(state->configuration);
        state->open = state->recognizer && state->recognizer->beginUtterance();
        state->blocks.recognizer = state->recognizer.get();
    });
}

SystemRecognizerStream::~SystemRecognizerStream()
{
    cancel();
}

void SystemRecognizerStream::feed(const float* samples, size_t count)
{
    if (m_closed.load() || count == 0)
        return;
    m_fed += qint64(count);
    std::vector<qint16> converted(count);
    std::transform(samples, samples + count, converted.begin(), decoderSample);
    m_cache.run([state = m_state, converted = std::move(converted)] {
        if (!state->open)
            return;
        for (const qint16 sample : converted)
            state->blocks.add(sample);
    });
}

void SystemRecognizerStream::cancel()
{
    if (m_closed.exchange(true))
        return;
    m_cache.run([state = m_state] { state->close(); });
}

QFuture<std::optional<SystemRecognizerStream::Heard>> SystemRecognizerStream::finish(QString audioFile)
{
    if (m_closed.exchange(true))
        return QtFuture::makeReadyFuture(std::optional<Heard>());
    // Every feed came before the finish, and the worker takes them in order: what it will have
    // decoded ahead is known now, so the file is read and checked beside the decoding of what
    // is still queued rather than after it.
    const qint64 ahead = m_fed.load() / qint64(blockSamples) * qint64(blockSamples);
    QFuture<FileRead> reading = m_cache.alongside([path = audioFile, ahead] { return readFile(path, ahead); });
    return m_cache.run([state = m_state, path = std::move(audioFile), ahead, reading]() -> std::optional<Heard> {
        const FileRead read = reading.result();
        if (!state->open || !read.read) {
            state->close();
            return std::nullopt;
        }
        DecoderBlocks& blocks = state->blocks;
        if (read.holdsAhead && blocks.fed == ahead && blocks.digest == read.aheadDigest) {
            // The samples still waiting for a whole block come from the file instead.
            blocks.block.clear();
            for (const qint16 sample : read.rest)
                blocks.add(sample);
            blocks.flush();
            const bool failed = blocks.failed;
            QString text = state->close();
            if (failed)
                return std::nullopt;
            return Heard{text, ahead};
        }
        // What was fed is not what the file holds: the file alone decides.
        state->recognizer->endUtterance();
        state->open = false;
        state->recognizer->forgetChannel();
        const Expected<std::optional<QString>, Failure> whole = decodeFile(*state->recognizer, path);
        state->close();
        if (!whole || !*whole)
            return std::nullopt;
        return Heard{**whole, 0};
    });
}

SystemRecognizerStream::FileRead SystemRecognizerStream::readFile(const QString& path, qint64 ahead)
{
    FileRead file;
    qint64 seen = 0;
    quint64 digest = digestStart;
    file.holdsAhead = ahead == 0;
    file.read = AudioFileConverter::decode16kMono(path, [&](const float* samples, size_t count) {
                    for (size_t i = 0; i < count; ++i) {
                        const qint16 sample = decoderSample(samples[i]);
                        if (seen < ahead) {
                            digest = digestWith(digest, sample);
                            if (++seen == ahead)
                                file.holdsAhead = true;
                        } else if (file.holdsAhead) {
                            file.rest.push_back(sample);
                        }
                    }
                }).has_value();
    file.aheadDigest = digest;
    return file;
}

Expected<std::optional<QString>, Failure> SystemRecognizerStream::decodeFile(PocketSphinxRecognizer& recognizer,
                                                                             const QString& path)
{
    if (!recognizer.beginUtterance())
        return std::optional<QString>();
    DecoderBlocks blocks;
    blocks.recognizer = &recognizer;
    const Expected<void, Failure> read =
        AudioFileConverter::decode16kMono(path, [&](const float* samples, size_t count) {
            for (size_t i = 0; i < count; ++i)
                blocks.add(decoderSample(samples[i]));
        });
    blocks.flush();
    // Always closes the utterance: the decoder goes back between utterances.
    QString text = recognizer.endUtterance();
    if (!read)
        return unexpected(read.error());
    if (blocks.failed)
        return std::optional<QString>();
    return std::optional<QString>(text);
}

} // namespace tirn
