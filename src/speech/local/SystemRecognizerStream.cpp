#include "speech/local/SystemRecognizerStream.h"

#include "base/DebugLog.h"
#include "media/AudioFileConverter.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace tirn {

namespace {

// A sample as the decoder takes it.
qint16 decoderSample(float x)
{
    return qint16(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
}

// The first block where what was decoded and the file part: one past the last decoded block
// when the file begins with all of it.
qint64 firstDifferentBlock(const std::vector<quint64>& decoded, const std::vector<quint64>& file)
{
    const auto parted = std::mismatch(decoded.begin(), decoded.end(), file.begin(), file.end());
    return qint64(parted.first - decoded.begin());
}

} // namespace

struct SystemRecognizerStream::State {
    SystemRecognizerCache* cache = nullptr;
    SystemRecognizerCache::Configuration configuration;
    std::unique_ptr<PocketSphinxRecognizer> recognizer;
    std::optional<SegmentedDecoding> decoding; // while an utterance is under way (worker only)
    // Worker only: the digests of the packets whose samples were fed, in order, and whether
    // samples came without one (then only the file's own samples tell).
    std::vector<quint64> packets;
    bool unpacketed = false;
    qint64 fed = 0;

    // Worker only: ends the decoding and gives the decoder back; the text, if any.
    std::optional<QString> close()
    {
        std::optional<QString> text;
        if (decoding)
            text = decoding->finish();
        decoding.reset();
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
        if (state->recognizer)
            state->decoding.emplace(*state->recognizer);
        if (state->decoding && state->decoding->failed())
            state->decoding.reset();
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
    queue(samples, count, std::nullopt);
}

void SystemRecognizerStream::feed(const float* samples, size_t count, quint64 packet)
{
    if (m_closed.load())
        return;
    queue(samples, count, packet);
}

void SystemRecognizerStream::queue(const float* samples, size_t count, std::optional<quint64> packet)
{
    std::vector<qint16> converted(count);
    std::transform(samples, samples + count, converted.begin(), decoderSample);
    m_cache.run([state = m_state, converted = std::move(converted), packet] {
        if (packet)
            state->packets.push_back(*packet);
        else
            state->unpacketed = true;
        state->fed += qint64(converted.size());
        if (state->decoding)
            state->decoding->add(converted.data(), converted.size());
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
    // Every feed came before the finish, and the worker takes them in order: the file's packets
    // are read beside the decoding of what is still queued rather than after it. Only their
    // bytes: decoding the whole file again would cost the stop a share of the processor that
    // grows with the dictation, while the decoder still has the last samples to go through.
    QFuture<std::optional<std::vector<quint64>>> reading = m_cache.alongside([path = audioFile] {
        Expected<std::vector<quint64>, Failure> packets = AudioFileConverter::packetDigests(path);
        return packets ? std::optional<std::vector<quint64>>(std::move(*packets)) : std::nullopt;
    });
    return m_cache.run([state = m_state, reading, path = std::move(audioFile)]() -> std::optional<Heard> {
        const std::optional<std::vector<quint64>> packets = reading.result();
        if (!state->decoding || !packets) {
            state->close();
            return std::nullopt;
        }
        // The file holds the very packets whose samples were fed: it reads back as those.
        if (!state->unpacketed && *packets == state->packets) {
            const std::optional<QString> text = state->close();
            if (!text)
                return std::nullopt;
            return Heard{*text, state->fed};
        }
        return finishFromTheFile(*state, path);
    });
}

std::optional<SystemRecognizerStream::Heard> SystemRecognizerStream::finishFromTheFile(State& state,
                                                                                       const QString& path)
{
    const FileRead file = readFile(path);
    if (!file.read) {
        state.close();
        return std::nullopt;
    }
    SegmentedDecoding& decoding = *state.decoding;
    // The samples still waiting for a whole block come from the file instead.
    decoding.dropPending();
    const qint64 decoded = qint64(decoding.blockDigests().size());
    const qint64 parted = firstDifferentBlock(decoding.blockDigests(), file.digests);
    const qint64 from = decoding.rewindTo(parted);
    if (parted < decoded)
        debugLog(QStringLiteral("SystemRecognizer: le décodage en cours s'écarte du fichier au bloc ")
                     + QString::number(parted) + QStringLiteral(" (") + QString::number(decoded)
                     + QStringLiteral(" décodés, ") + QString::number(file.digests.size())
                     + QStringLiteral(" dans le fichier) → repris du bloc ") + QString::number(from),
                 QStringLiteral("FLOW"));
    const size_t start = std::min(file.samples.size(), size_t(from) * blockSamples);
    decoding.add(file.samples.data() + start, file.samples.size() - start);
    const std::optional<QString> text = state.close();
    if (!text)
        return std::nullopt;
    return Heard{*text, from * qint64(blockSamples)};
}

SystemRecognizerStream::FileRead SystemRecognizerStream::readFile(const QString& path)
{
    FileRead file;
    file.read = AudioFileConverter::decode16kMono(path, [&](const float* samples, size_t count) {
                    for (size_t i = 0; i < count; ++i) {
                        file.samples.push_back(decoderSample(samples[i]));
                        if (file.samples.size() % blockSamples == 0)
                            file.digests.push_back(SegmentedDecoding::digest(
                                file.samples.data() + file.samples.size() - blockSamples, blockSamples));
                    }
                }).has_value();
    return file;
}

Expected<std::optional<QString>, Failure> SystemRecognizerStream::decodeFile(PocketSphinxRecognizer& recognizer,
                                                                             const QString& path)
{
    SegmentedDecoding decoding(recognizer);
    if (decoding.failed())
        return std::optional<QString>();
    const Expected<void, Failure> read =
        AudioFileConverter::decode16kMono(path, [&](const float* samples, size_t count) {
            std::vector<qint16> converted(count);
            std::transform(samples, samples + count, converted.begin(), decoderSample);
            decoding.add(converted.data(), converted.size());
        });
    // Always ends the utterance: the decoder goes back between utterances.
    const std::optional<QString> text = decoding.finish();
    if (!read)
        return unexpected(read.error());
    return text;
}

} // namespace tirn
