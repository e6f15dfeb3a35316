#include "speech/AppleSpeechManager.h"

#include "core/DebugLog.h"
#include "core/Localization.h"
#include "platform/AudioFileConverter.h"
#include "platform/PocketSphinxRecognizer.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

// Decodes the whole file through a recogniser of its own, off the main thread.
Expected<QString, Failure> recognizeFile(const QString& path, const QStringList& hints)
{
    std::unique_ptr<PocketSphinxRecognizer> recognizer = PocketSphinxRecognizer::create();
    if (!recognizer)
        return unexpected(AppleSpeechManager::AppleSpeechError::recognizerUnavailable().toFailure());
    Q_UNUSED(hints)
    if (!recognizer->beginUtterance())
        return unexpected(AppleSpeechManager::AppleSpeechError::recognizerUnavailable().toFailure());
    std::vector<qint16> block;
    bool decodingFailed = false;
    const Expected<void, Failure> read =
        AudioFileConverter::decode16kMono(path, [&](const float* samples, size_t count) {
            block.resize(count);
            for (size_t i = 0; i < count; ++i)
                block[i] = qint16(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f);
            if (!decodingFailed && !recognizer->feed(block.data(), qsizetype(count)))
                decodingFailed = true;
        });
    QString text = recognizer->endUtterance();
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
        return Localization::format(QStringLiteral("Apple Speech does not support “%@” on this device."), {m_identifier});
    case Kind::authorizationDenied:
        return L("Speech recognition access was denied. Enable it in Settings → Privacy → Speech Recognition.");
    case Kind::recognizerUnavailable:
        return L("Apple Speech is temporarily unavailable. Try again in a moment.");
    }
    return {};
}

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

QStringList AppleSpeechManager::supportedLocales()
{
    // The model is the language's asset: the first path lists only what is installed.
    if (!QFileInfo(PocketSphinxRecognizer::modelDirectory()).isDir())
        return {};
    return {QStringLiteral("en-US")};
}

QCoro::Task<Expected<QString, Failure>> AppleSpeechManager::transcribe(QString audioFile, QString language,
                                                                        QStringList hints)
{
    const Expected<QString, Failure> first = co_await transcribeWithAnalyzer(audioFile, language, hints);
    if (first && !first->isEmpty())
        co_return first;
    if (!first)
        debugLog(QStringLiteral("AppleSpeech: SpeechAnalyzer KO (") + first.error().localizedDescription()
                     + QStringLiteral(") — repli SFSpeechRecognizer"),
                 QStringLiteral("FLOW"));
    co_return co_await legacyTranscribe(audioFile, language, hints);
}

QCoro::Task<Expected<QString, Failure>> AppleSpeechManager::transcribeWithAnalyzer(QString audioFile, QString language,
                                                                                    QStringList hints)
{
    const QString requested = bcp47(language);
    if (!supportedLocales().contains(requested))
        co_return unexpected(AppleSpeechError::localeNotSupported(language).toFailure());
    QFuture<Expected<QString, Failure>> work = QtConcurrent::run(recognizeFile, audioFile, hints);
    const Expected<QString, Failure> text = co_await work;
    if (!text)
        co_return text;
    co_return text->trimmed();
}

QCoro::Task<Expected<QString, Failure>> AppleSpeechManager::legacyTranscribe(QString audioFile, QString language,
                                                                             QStringList hints)
{
    // PocketSphinx needs no permission, so the authorisation step always passes.
    if (!PocketSphinxRecognizer::supportsLocale(language))
        co_return unexpected(AppleSpeechError::localeNotSupported(language).toFailure());
    QFuture<Expected<QString, Failure>> work = QtConcurrent::run(recognizeFile, audioFile, hints);
    co_return co_await work;
}

} // namespace tirn
