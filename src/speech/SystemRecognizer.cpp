/*
 * Transcribes one file by trying a strict locale path first and a lenient one second, both of
 * which end in `recognize`. That step takes the cheapest source available: text already heard in
 * the same call, then a stream adopted for the file, then a decoding of the whole file on the
 * cache's worker. Streams are found by the exact path string, so one must be adopted under the
 * same path, and before the recognition that is to use it.
 */
#include "speech/SystemRecognizer.h"

#include "base/DebugLog.h"
#include "base/Localization.h"
#include "speech/local/PocketSphinxRecognizer.h"
#include "speech/local/SystemRecognizerCache.h"
#include "speech/local/SystemRecognizerStream.h"

#include <QDir>
#include <QFileInfo>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

// Decodes the whole file as one utterance on the cache's warm decoder (worker thread).
Expected<QString, Failure> recognizeFile(PocketSphinxRecognizer* recognizer, const QString& path)
{
    // The cache's callback can be handed a null recogniser, which becomes an ordinary failure
    // here.
    if (!recognizer)
        return unexpected(SystemRecognizer::SystemRecognizerError::recognizerUnavailable().toFailure());
    const Expected<std::optional<QString>, Failure> text = SystemRecognizerStream::decodeFile(*recognizer, path);
    if (!text)
        return unexpected(text.error());
    // No text at all is a failure, whereas an empty string passes through as a success.
    if (!*text)
        return unexpected(SystemRecognizer::SystemRecognizerError::recognizerUnavailable().toFailure());
    return **text;
}

} // namespace

QString SystemRecognizer::SystemRecognizerError::errorDescription() const
{
    switch (m_kind) {
    case Kind::localeNotSupported:
        return Localization::format(QStringLiteral("PocketSphinx does not support “%@” on this computer."),
                                    {m_identifier});
    case Kind::authorizationDenied:
        return L("Speech recognition access was denied. Allow the microphone in the desktop's sound settings.");
    case Kind::recognizerUnavailable:
        return L("The system recogniser (PocketSphinx) is temporarily unavailable. Try again in a moment.");
    }
    return {};
}

Failure SystemRecognizer::SystemRecognizerError::toFailure() const
{
    // The domain and the numeric kind are what `isUnsupportedLanguage` later compares, so the two
    // functions must stay in step.
    return Failure(GenericError{QString::fromLatin1(domain), int(m_kind), errorDescription()});
}

QString SystemRecognizer::bcp47(const QString& identifier)
{
    // "en_US" becomes "en-US", while a bare "en" is unchanged and so does not match the strict
    // path's list.
    QString form = identifier;
    form.replace(QLatin1Char('_'), QLatin1Char('-'));
    return form;
}

QString SystemRecognizer::automaticLanguage()
{
    return QStringLiteral("en-US");
}

bool SystemRecognizer::supportsLanguage(const QString& language)
{
    // "auto" is accepted here but is not in `supportedLocales()`, so it has to be replaced by
    // `automaticLanguage()` before the strict path will take it.
    return language == QLatin1String("auto") || PocketSphinxRecognizer::supportsLocale(language);
}

bool SystemRecognizer::isUnsupportedLanguage(const Failure& failure)
{
    const GenericError* error = failure.genericError();
    return error && error->domain == QLatin1String(SystemRecognizerError::domain)
        && error->code == int(SystemRecognizerError::Kind::localeNotSupported);
}

QStringList SystemRecognizer::supportedLocales()
{
    // The model is the language's asset: the first path lists only what is installed.
    if (!QFileInfo(PocketSphinxRecognizer::modelDirectory()).isDir())
        return {};
    return {QStringLiteral("en-US")};
}

// The cache is held by plain pointer and not owned, so one passed in must outlive this object.
SystemRecognizer::SystemRecognizer(SystemRecognizerCache* cache)
    : m_cache(cache ? cache : &SystemRecognizerCache::shared())
{
}

QCoro::Task<Expected<QString, Failure>> SystemRecognizer::recognize(QString audioFile, QStringList hints,
                                                                    std::optional<Expected<QString, Failure>>* heard)
{
    // Returning here also leaves `m_streams` untouched.
    if (heard && *heard)
        co_return **heard;
    Q_UNUSED(hints)
    const QString path = audioFile;
    std::optional<Expected<QString, Failure>> streamed;
    if (const auto it = m_streams.find(path); it != m_streams.end()) {
        // This copy keeps the stream alive across the wait below, once its map entry is gone.
        const std::shared_ptr<SystemRecognizerStream> stream = it->second;
        // Removed before the wait, so a stream serves one recognition only. The iterator is not
        // used after the suspension, when the map may have changed, and a `dropStream` during the
        // wait no longer finds this stream to cancel.
        m_streams.erase(it);
        QFuture<std::optional<SystemRecognizerStream::Heard>> finishing = stream->finish(path);
        const std::optional<SystemRecognizerStream::Heard> said = co_await finishing;
        // A stream that could not finish leaves the file to the ordinary decoding.
        if (said)
            streamed = said->text;
    }
    // Reached when no stream was adopted or when it gave nothing. The lambda owns its copy of the
    // path because it runs on the worker.
    if (!streamed) {
        QFuture<Expected<QString, Failure>> work =
            m_cache->use(PocketSphinxRecognizer::Configuration::standard(),
                         [path](PocketSphinxRecognizer* recognizer) { return recognizeFile(recognizer, path); });
        streamed = co_await work;
    }
    const Expected<QString, Failure> text = *streamed;
    // An empty text counts as a success and is kept too: when the first path hears nothing, the
    // second returns the same empty text without decoding again.
    if (heard && text)
        *heard = text;
    co_return text;
}

std::shared_ptr<SystemRecognizerStream> SystemRecognizer::openStream()
{
    return std::make_shared<SystemRecognizerStream>(*m_cache);
}

void SystemRecognizer::adoptStream(const QString& audioFile, std::shared_ptr<SystemRecognizerStream> stream)
{
    // Any earlier stream for this file is cancelled first; `emplace` would otherwise keep the old
    // entry and discard the new one. Passing null therefore just clears the file's entry.
    dropStream(audioFile);
    if (stream)
        m_streams.emplace(audioFile, std::move(stream));
}

void SystemRecognizer::dropStream(const QString& audioFile)
{
    if (const auto it = m_streams.find(audioFile); it != m_streams.end()) {
        // Cancelled before the erase, which may release the last reference to the stream.
        it->second->cancel();
        m_streams.erase(it);
    }
}

QCoro::Task<Expected<QString, Failure>> SystemRecognizer::transcribe(QString audioFile, QString language,
                                                                     QStringList hints)
{
    // Both paths decode the same file with the same model, and a decoder that starts afresh
    // gives the same text each time: the second path reuses the first one's raw text.
    std::optional<Expected<QString, Failure>> heard;
    const Expected<QString, Failure> first = co_await analyze(audioFile, language, hints, &heard);
    // An empty text moves on to the second path just as a failure does, but only a failure is
    // logged.
    if (first && !first->isEmpty())
        co_return first;
    if (!first)
        debugLog(QStringLiteral("AppleSpeech: SpeechAnalyzer KO (") + first.error().localizedDescription()
                     + QStringLiteral(") — repli SFSpeechRecognizer"),
                 QStringLiteral("FLOW"));
    co_return co_await legacy(audioFile, language, hints, &heard);
}

QCoro::Task<Expected<QString, Failure>> SystemRecognizer::transcribeWithAnalyzer(QString audioFile, QString language,
                                                                                 QStringList hints)
{
    co_return co_await analyze(audioFile, language, hints, nullptr);
}

QCoro::Task<Expected<QString, Failure>> SystemRecognizer::analyze(QString audioFile, QString language,
                                                                  QStringList hints,
                                                                  std::optional<Expected<QString, Failure>>* heard)
{
    const QString requested = bcp47(language);
    // The comparison uses the hyphenated form, while the error carries the identifier as the
    // caller wrote it.
    if (!supportedLocales().contains(requested))
        co_return unexpected(SystemRecognizerError::localeNotSupported(language).toFailure());
    const Expected<QString, Failure> text = co_await recognize(audioFile, hints, heard);
    if (!text)
        co_return text;
    // Trimmed only on the way out: `heard` already holds the raw text, which the second path
    // returns untrimmed.
    co_return text->trimmed();
}

QCoro::Task<Expected<QString, Failure>> SystemRecognizer::legacyTranscribe(QString audioFile, QString language,
                                                                           QStringList hints)
{
    co_return co_await legacy(audioFile, language, hints, nullptr);
}

QCoro::Task<Expected<QString, Failure>> SystemRecognizer::legacy(QString audioFile, QString language, QStringList hints,
                                                                 std::optional<Expected<QString, Failure>>* heard)
{
    // PocketSphinx needs no permission, so the authorisation step always passes.
    if (!PocketSphinxRecognizer::supportsLocale(language))
        co_return unexpected(SystemRecognizerError::localeNotSupported(language).toFailure());
    // If the first path refused the locale, nothing has been heard yet and this call does the
    // decoding, or takes the adopted stream.
    co_return co_await recognize(audioFile, hints, heard);
}

} // namespace tirn
