#pragma once

#include "base/Expected.h"
#include "base/Failure.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

class SystemRecognizerCache;
class SystemRecognizerStream;

// The system speech recogniser (PocketSphinx with Debian's US English model) turning one
// audio file into text, on the machine, without a key or consent. A strict first path that
// only takes a locale the installed model lists, and a more lenient second one that also
// takes a bare language. The model stays loaded between calls in a `SystemRecognizerCache`.
// A recording decoded while it was made (a `SystemRecognizerStream` handed over for its file)
// leaves only its end to decode. Main thread; decoding runs on the cache's worker.
class SystemRecognizer {
public:
    // Null means the application's cache.
    explicit SystemRecognizer(SystemRecognizerCache* cache = nullptr);

    class SystemRecognizerError {
    public:
        enum class Kind { localeNotSupported, authorizationDenied, recognizerUnavailable };
        static constexpr const char* domain = "AppleSpeechManager.AppleSpeechError";

        static SystemRecognizerError localeNotSupported(const QString& identifier)
        {
            return {Kind::localeNotSupported, identifier};
        }
        static SystemRecognizerError authorizationDenied() { return {Kind::authorizationDenied, {}}; }
        static SystemRecognizerError recognizerUnavailable() { return {Kind::recognizerUnavailable, {}}; }

        Kind kind() const { return m_kind; }
        const QString& identifier() const { return m_identifier; }
        QString errorDescription() const;
        Failure toFailure() const;

    private:
        SystemRecognizerError(Kind kind, QString identifier) : m_kind(kind), m_identifier(std::move(identifier)) {}
        Kind m_kind;
        QString m_identifier;
    };

    // The first path's text when it has some, else the second path's outcome.
    QCoro::Task<Expected<QString, Failure>> transcribe(QString audioFile, QString language, QStringList hints);
    // Trimmed text, or a failure that `transcribe` logs and hides.
    QCoro::Task<Expected<QString, Failure>> transcribeWithAnalyzer(QString audioFile, QString language,
                                                                   QStringList hints);
    // The recogniser's text as it came.
    QCoro::Task<Expected<QString, Failure>> legacyTranscribe(QString audioFile, QString language, QStringList hints);

    // The locales the installed model transcribes, in BCP 47 form; empty without the model.
    static QStringList supportedLocales();
    static QString bcp47(const QString& identifier);
    // What a mode's "auto" stands for with this engine: its own language, whatever the
    // desktop's locale.
    static QString automaticLanguage();
    // Whether a mode's language ("auto" or a locale identifier) is one this engine can take.
    static bool supportsLanguage(const QString& language);
    // A failure that no retry can mend: the mode asks for a language the engine does not have.
    static bool isUnsupportedLanguage(const Failure& failure);

    // A new decoding, on this recogniser's model, of a recording while it is made.
    std::shared_ptr<SystemRecognizerStream> openStream();
    // The next recognition of `audioFile` takes `stream`'s text (which is that file's) instead
    // of decoding the whole file; `dropStream` cancels it when no recognition took it.
    void adoptStream(const QString& audioFile, std::shared_ptr<SystemRecognizerStream> stream);
    void dropStream(const QString& audioFile);

private:
    // `heard`, when given, keeps the recogniser's text for the file and hands it to a later
    // path instead of decoding again; failures are not kept.
    using Heard = std::optional<Expected<QString, Failure>>;
    QCoro::Task<Expected<QString, Failure>> recognize(QString audioFile, QStringList hints, Heard* heard);
    QCoro::Task<Expected<QString, Failure>> analyze(QString audioFile, QString language, QStringList hints,
                                                    Heard* heard);
    QCoro::Task<Expected<QString, Failure>> legacy(QString audioFile, QString language, QStringList hints,
                                                   Heard* heard);

    SystemRecognizerCache* m_cache;
    std::map<QString, std::shared_ptr<SystemRecognizerStream>> m_streams;
};

} // namespace tirn
