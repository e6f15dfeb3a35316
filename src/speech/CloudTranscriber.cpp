#include "speech/CloudTranscriber.h"

#include "base/WorkerPool.h"
#include "core/APIKey.h"
#include "core/KeychainManager.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace tirn::cloud_transcription {

namespace {

// The error names the file only: its folder is nobody's business in a message.
Expected<QByteArray, Failure> readWholeFile(const QString& path)
{
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError)
        return unexpected(Failure::other(QStringLiteral("TirnFileRead"),
                                         QStringLiteral("Impossible de lire le fichier audio « ")
                                             + QFileInfo(path).fileName() + QStringLiteral(" » : ")
                                             + file.errorString(),
                                         int(file.error())));
    return bytes;
}

} // namespace

std::optional<KeychainKey> keychainKey(TranscriptionProvider provider)
{
    using P = TranscriptionProvider;
    switch (provider) {
    case P::groq:
        return KeychainKey::groqAPIKey;
    case P::openai:
        return KeychainKey::openAIAPIKey;
    case P::gemini:
        return KeychainKey::geminiAPIKey;
    case P::elevenlabs:
        return KeychainKey::elevenLabsAPIKey;
    case P::deepgram:
        return KeychainKey::deepgramAPIKey;
    case P::assemblyai:
        return KeychainKey::assemblyAIAPIKey;
    case P::speechmatics:
        return KeychainKey::speechmaticsAPIKey;
    case P::apple:
    case P::parakeet:
    case P::whisperLocal:
        return std::nullopt;
    }
    return std::nullopt;
}

QString twoLetterLanguage(const QString& language)
{
    if (language == QLatin1String("auto"))
        return {};
    const QString code = language.left(2).toLower();
    return code.size() == 2 ? code : QString();
}

QStringList termContents(const std::vector<DictionaryInjector::VocabularyTerm>& terms, int limit)
{
    QStringList contents;
    for (const DictionaryInjector::VocabularyTerm& term : terms) {
        if (contents.size() >= limit)
            break;
        contents.append(term.content);
    }
    return contents;
}

QCoro::Task<Expected<QString, Failure>> readAPIKey(TranscriptionProvider provider, QString providerName)
{
    const std::optional<KeychainKey> account = keychainKey(provider);
    std::optional<QString> text;
    if (account)
        text = co_await api_key::read(KeychainManager::shared(), *account);
    if (!text)
        co_return unexpected(Failure(APIError::missingAPIKey(providerName)));
    const QString key = *text;
    co_return key;
}

std::optional<QString> textMember(const QByteArray& answer)
{
    const QJsonDocument doc = QJsonDocument::fromJson(answer);
    const QJsonValue text = doc.isObject() ? doc.object().value(QStringLiteral("text")) : QJsonValue();
    if (!text.isString())
        return std::nullopt;
    return text.toString();
}

QCoro::Task<Expected<QByteArray, Failure>> readUploadFile(QString path)
{
    // A named function rather than a lambda capturing `path`: GCC 12 destroys a coroutine
    // parameter captured inside a co_await expression twice.
    QFuture<Expected<QByteArray, Failure>> reading = QtConcurrent::run(&workerPool(), readWholeFile, path);
    co_return co_await reading;
}

} // namespace tirn::cloud_transcription
