/*
 * Turns a recording into one text per window, using a recogniser that accepts only a limited
 * number of samples at a time. Both transcribe calls end in decodeWindows, which asks windows()
 * for the cut points and decodes the pieces in order. The cuts are placed where the signal is
 * weakest, so that a word is less likely to be split between two pieces.
 */
#include "speech/local/WhisperPipeline.h"

#include <cmath>

namespace tirn {

namespace {

constexpr size_t kFrame = 1600;       // 0.1 s: the unit in which a quiet cut point is sought
constexpr size_t kSearch = 5 * 16000; // the last 5 s of a window may hold the cut

// The mean absolute amplitude from `begin` on, not a sum of squares. Dividing by the real length
// keeps a frame cut short by the end of the samples comparable with a full one, and an empty frame
// gives 0.
double frameEnergy(const std::vector<float>& samples, size_t begin)
{
    double sum = 0;
    const size_t end = std::min(samples.size(), begin + kFrame);
    for (size_t i = begin; i < end; ++i)
        sum += std::fabs(samples[i]);
    return end > begin ? sum / double(end - begin) : 0.0;
}

} // namespace

WhisperPipeline::WhisperPipeline(QString variant, std::shared_ptr<WhisperRecognizer> recognizer, SampleDecoder decoder,
                                 std::shared_ptr<const WhisperTokenizer> tokenizer)
    : m_variant(std::move(variant)),
      m_recognizer(std::move(recognizer)),
      m_decoder(std::move(decoder)),
      m_tokenizer(std::move(tokenizer))
{
}

std::vector<std::pair<size_t, size_t>> WhisperPipeline::windows(const std::vector<float>& samples)
{
    const size_t limit = size_t(WhisperRecognizer::kMaxSamples);
    std::vector<std::pair<size_t, size_t>> result;
    size_t cursor = 0;
    // The cursor never passes the end, so the unsigned subtraction cannot wrap. Each cut lies
    // before the end of the samples, so a remainder is left for the final range.
    while (samples.size() - cursor > limit) {
        // Cut between words: at the start of the quietest tenth of a second near the end.
        size_t cut = cursor + limit;
        double quietest = -1;
        // With a limit of 480000 samples, for example, the first window tries the 50 frames
        // starting at 400000, 401600 and so on up to 478400. If the one at 432000 is quietest, the
        // cut falls in its middle, at 432800, and the next window begins there. The start is an
        // unsigned subtraction, so the limit must not be smaller than kSearch.
        for (size_t at = cursor + limit - kSearch; at + kFrame <= cursor + limit; at += kFrame) {
            const double e = frameEnergy(samples, at);
            // The -1 makes the first frame count as the quietest so far. The strict comparison
            // keeps the earliest of several equally quiet frames.
            if (quietest < 0 || e < quietest) {
                quietest = e;
                cut = at + kFrame / 2;
            }
        }
        result.emplace_back(cursor, cut);
        cursor = cut;
    }
    // False only for an empty recording, which therefore yields no window.
    if (cursor < samples.size())
        result.emplace_back(cursor, samples.size());
    return result;
}

QStringList WhisperPipeline::unusedOptions(const WhisperDecodingOptions& options)
{
    // sherpa-onnx decodes greedily in one pass, from the model's own start tokens.
    QStringList unused;
    if (options.task == WhisperDecodingOptions::Task::translate)
        unused.append(QStringLiteral("traduction"));
    if (options.temperature != 0.0 || options.temperatureFallbackCount > 0)
        unused.append(QStringLiteral("repli de température"));
    if (options.topK > 0)
        unused.append(QStringLiteral("top-k"));
    // Listed whatever the options say, like the vocabulary prompt below, so the result is never
    // empty.
    unused.append(QStringLiteral("seuils de compression, de log-probabilité et de silence"));
    if (options.promptTokens || options.prefixTokens)
        unused.append(QStringLiteral("jetons d'invite"));
    unused.append(QStringLiteral("invite de vocabulaire"));
    return unused;
}

Expected<QStringList, Failure> WhisperPipeline::decodeWindows(const std::vector<float>& samples,
                                                              const QString& language) const
{
    QStringList texts;
    for (const auto& [begin, end] : windows(samples)) {
        const std::vector<float> piece(samples.begin() + qsizetype(begin), samples.begin() + qsizetype(end));
        auto text = m_recognizer->transcribe(piece, language);
        // One failed window fails the whole recording, and the texts gathered so far are dropped.
        // An empty recording succeeds with an empty list.
        if (!text)
            return unexpected(text.error());
        texts.append(*text);
    }
    return texts;
}

Expected<QStringList, Failure> WhisperPipeline::transcribe(const QString& audioPath,
                                                           const WhisperDecodingOptions& options) const
{
    auto samples = m_decoder(audioPath);
    if (!samples)
        return unexpected(samples.error());
    // Only the language is taken from the options; the other fields do not reach the recogniser.
    return decodeWindows(*samples, options.language.value_or(QString()));
}

Expected<QStringList, Failure> WhisperPipeline::transcribe(const std::vector<float>& samples) const
{
    return decodeWindows(samples, QString());
}

} // namespace tirn
