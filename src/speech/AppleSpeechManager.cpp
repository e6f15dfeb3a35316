/*
 * Transcribes an audio file with the local PocketSphinx decoder, through two paths that can share
 * one decode. transcribe tries analyze first and falls back to legacy when that fails or hears
 * nothing; the two differ in their language test and in trimming, and both end in recognize. That
 * method borrows a decoder from the cache and runs recognizeFile on it, which feeds the file block
 * by block. The optional named heard lives in transcribe and carries a successful raw text from
 * the first path to the second.
 */
#include "speech/AppleSpeechManager.h"

#include "base/DebugLog.h"
#include "base/Localization.h"
#include "speech/local/SystemRecognizerCache.h"
#include "media/AudioFileConverter.h"
#include "speech/local/PocketSphinxRecognizer.h"

#include <QDir>
#include <QFileInfo>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

// Decodes the whole file as one utterance on the cache's warm decoder (worker thread).
Expected<QString, Failure> recognizeFile(PocketSphinxRecognizer* recognizer, const QString& path, const QStringList& hints)
{
    if (!recognizer)
        return unexpected(AppleSpeechManager::AppleSpeechError::recognizerUnavailable().toFailure());
    Q_UNUSED(hints)
    if (!recognizer->beginUtterance())
        return unexpected(AppleSpeechManager::AppleSpeechError::recognizerUnavailable().toFailure());
    std::vector<qint16> block;
    // Set when feed returns nothing; later blocks are then skipped, and the failure is reported
    // once the utterance is closed.
    bool decodingFailed = false;
    const Expected<void, Failure> read =
        AudioFileConverter::decode16kMono(path, [&](const float* samples, size_t count) {
            block.resize(count);
            // Clamping comes before the conversion because a float outside the qint16 range has no
            // defined result. Examples: 0.5 becomes 16383 (16383.5 cut), 1.2 becomes 32767 and
            // -1.0 becomes -32767.
            for (size_t i = 0; i < count; ++i)
                block[i] = qint16(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f);
            if (!decodingFailed && !recognizer->feed(block.data(), qsizetype(count)))
                decodingFailed = true;
        });
    // Always closes the utterance: the decoder goes back to the cache between utterances.
    QString text = recognizer->endUtterance();
    // A file error takes precedence over a decoder error, and the partial text is dropped in both
    // cases.
    if (!read)
        return unexpected(read.error());
    if (decodingFailed)
        return unexpected(AppleSpeechManager::AppleSpeechError::recognizerUnavailable().toFailure());
    return text;
}

} // namespace

QString AppleSpeechManager::AppleSpeechError::errorDescription() const
{
    switch (m_kind) {
    case Kind::localeNotSupported:
        return Localization::format(QStringLiteral("PocketSphinx does not support “%@” on this computer."), {m_identifier});
    case Kind::authorizationDenied:
        return L("Speech recognition access was denied. Allow the microphone in the desktop's sound settings.");
    case Kind::recognizerUnavailable:
        return L("The system recogniser (PocketSphinx) is temporarily unavailable. Try again in a moment.");
    }
    return {};
}

// The kind's number becomes the error code. isUnsupportedLanguage recognises the failure by this
// pair of domain and code, so the text can be translated freely.
Failure AppleSpeechManager::AppleSpeechError::toFailure() const
{
    return Failure(GenericError{QString::fromLatin1(domain), int(m_kind), errorDescription()});
}

QString AppleSpeechManager::bcp47(const QString& identifier)
{
    QString form = identifier;
    form.replace(QLatin1Char('_'), QLatin1Char('-'));
    return form;
}

QString AppleSpeechManager::automaticLanguage() { return QStringLiteral("en-US"); }

// "auto" is accepted as a setting, but analyze itself would refuse that word, as its list holds at
// most "en-US".
bool AppleSpeechManager::supportsLanguage(const QString& language)
{
    return language == QLatin1String("auto") || PocketSphinxRecognizer::supportsLocale(language);
}

bool AppleSpeechManager::isUnsupportedLanguage(const Failure& failure)
{
    const GenericError* error = failure.genericError();
    return error && error->domain == QLatin1String(AppleSpeechError::domain)
        && error->code == int(AppleSpeechError::Kind::localeNotSupported);
}

QStringList AppleSpeechManager::supportedLocales()
{
    // The model is the language's asset: the first path lists only what is installed.
    if (!QFileInfo(PocketSphinxRecognizer::modelDirectory()).isDir())
        return {};
    return {QStringLiteral("en-US")};
}

AppleSpeechManager::AppleSpeechManager(SystemRecognizerCache* cache)
    : m_cache(cache ? cache : &SystemRecognizerCache::shared())
{
}

// A null heard means that nothing is shared. Otherwise a success is stored there and a failure is
// not, so the second path decodes again after an error. The pointer must stay valid across the
// await, which holds because transcribe awaits both paths while it owns the optional.
QCoro::Task<Expected<QString, Failure>> AppleSpeechManager::recognize(QString audioFile, QStringList hints,
                                                                       std::optional<Expected<QString, Failure>>* heard)
{
    if (heard && *heard)
        co_return **heard;
    const QString path = audioFile;
    const QStringList words = hints;
    // The lambda holds its own copies of its inputs, since it runs on a worker thread.
    QFuture<Expected<QString, Failure>> work = m_cache->use(
        PocketSphinxRecognizer::Configuration::standard(),
        [path, words](PocketSphinxRecognizer* recognizer) { return recognizeFile(recognizer, path, words); });
    const Expected<QString, Failure> text = co_await work;
    if (heard && text)
        *heard = text;
    co_return text;
}

QCoro::Task<Expected<QString, Failure>> AppleSpeechManager::transcribe(QString audioFile, QString language,
                                                                        QStringList hints)
{
    // Both paths decode the same file with the same model, and a decoder that starts afresh
    // gives the same text each time: the second path reuses the first one's raw text.
    std::optional<Expected<QString, Failure>> heard;
    const Expected<QString, Failure> first = co_await analyze(audioFile, language, hints, &heard);
    // An empty text is not accepted yet: legacy runs next and, if its language test passes,
    // returns the raw text kept in heard without a second decode.
    if (first && !first->isEmpty())
        co_return first;
    if (!first)
        debugLog(QStringLiteral("AppleSpeech: SpeechAnalyzer KO (") + first.error().localizedDescription()
                     + QStringLiteral(") — repli SFSpeechRecognizer"),
                 QStringLiteral("FLOW"));
    co_return co_await legacy(audioFile, language, hints, &heard);
}

QCoro::Task<Expected<QString, Failure>> AppleSpeechManager::transcribeWithAnalyzer(QString audioFile, QString language,
                                                                                    QStringList hints)
{
    co_return co_await analyze(audioFile, language, hints, nullptr);
}

// The locale must match the installed list exactly: "en_US" becomes "en-US" and passes, while "en"
// and "en-GB" do not. The error names the language as the caller wrote it.
QCoro::Task<Expected<QString, Failure>> AppleSpeechManager::analyze(QString audioFile, QString language, QStringList hints,
                                                                     std::optional<Expected<QString, Failure>>* heard)
{
    const QString requested = bcp47(language);
    if (!supportedLocales().contains(requested))
        co_return unexpected(AppleSpeechError::localeNotSupported(language).toFailure());
    const Expected<QString, Failure> text = co_await recognize(audioFile, hints, heard);
    if (!text)
        co_return text;
    co_return text->trimmed();
}

QCoro::Task<Expected<QString, Failure>> AppleSpeechManager::legacyTranscribe(QString audioFile, QString language,
                                                                             QStringList hints)
{
    co_return co_await legacy(audioFile, language, hints, nullptr);
}

// Unlike analyze, this asks the recogniser about the locale instead of the installed list, and
// returns the text untrimmed.
QCoro::Task<Expected<QString, Failure>> AppleSpeechManager::legacy(QString audioFile, QString language, QStringList hints,
                                                                    std::optional<Expected<QString, Failure>>* heard)
{
    // PocketSphinx needs no permission, so the authorisation step always passes.
    if (!PocketSphinxRecognizer::supportsLocale(language))
        co_return unexpected(AppleSpeechError::localeNotSupported(language).toFailure());
    co_return co_await recognize(audioFile, hints, heard);
}

} // namespace tirn
