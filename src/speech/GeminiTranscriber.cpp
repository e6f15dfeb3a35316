/*
 * Turns one recording into text through a JSON request to Gemini's generateContent. The instance
 * method only unpacks its request; transcribeGemini reads the API key, then the file, then checks
 * the model id, and has the URL and the whole body ready before anything is sent. The sending goes
 * through sendGeminiRequest under withSingleRetry, so a repeated attempt carries the same bytes.
 * The first step that fails ends the call with its Failure, and nothing is kept from one call to
 * the next.
 */
#include "speech/GeminiTranscriber.h"

#include "speech/CloudEndpoints.h"
#include "speech/CloudRequest.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tirn {

namespace {
const char* const defaultModel = "gemini-2.5-flash";
}

QCoro::Task<Expected<CloudTranscription, Failure>> GeminiTranscriber::transcribe(CloudTranscriptionRequest request)
{
    Expected<QString, Failure> text =
        co_await transcribeGemini(request.uploadFile, request.model, request.language, request.prompt, request.cancel);
    if (!text)
        co_return unexpected(text.error());
    // Billed under the mode's model as stored, not the default that may have replaced it.
    co_return CloudTranscription{*text, request.model, 0};
}

QString GeminiTranscriber::effectiveModel(const QString& model)
{
    // A case-sensitive prefix test: "gemini-2.5-pro" is kept, while an empty id, "whisper-1" or
    // "Gemini-x" is replaced by the default. It says nothing about the rest of the id, so
    // isSafeModelIdentifier still has to run on the result.
    return model.startsWith(QLatin1String("gemini")) ? model : QString::fromLatin1(defaultModel);
}

bool GeminiTranscriber::isSafeModelIdentifier(const QString& model)
{
    if (model.isEmpty())
        return false;
    for (const QChar c : model) {
        // Compared as UTF-16 code units with ASCII ranges; QChar::isLetter would also let "é"
        // through. "gemini-2.5-flash" passes, while "gemini/x" and "gemini?x" are refused at their
        // seventh character.
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
            || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

QString GeminiTranscriber::languageName(const QString& language)
{
    // A prefix match, so "fr", "fr-CA" and "fr_FR" all give French. Any other value, "en" and the
    // empty string included, names no language and leaves it to the model to recognise.
    return language.startsWith(QLatin1String("fr")) ? QStringLiteral("French") : QStringLiteral("the spoken language");
}

QString GeminiTranscriber::instruction(const QString& language, const std::optional<QString>& prompt)
{
    QString text = QStringLiteral("Transcribe this audio recording verbatim in ") + languageName(language)
        + QStringLiteral(". Output ONLY the transcription text — no preamble, no notes, no quotes.");
    // An absent and an empty prompt give the same text; otherwise the instruction would end in a
    // colon with no terms behind it.
    if (prompt && !prompt->isEmpty())
        text += QStringLiteral(
                    "\nThe speaker may use these specific terms/names — spell them exactly like this when heard: ")
            + *prompt;
    return text;
}

QString GeminiTranscriber::mediaType(const QString& uploadFile)
{
    // Only the lower-cased suffix decides, not the content: "take.WAV" is declared as audio/wav,
    // and a file with another suffix or none as audio/mp4.
    return QFileInfo(uploadFile).suffix().toLower() == QLatin1String("wav") ? QStringLiteral("audio/wav")
                                                                            : QStringLiteral("audio/mp4");
}

QByteArray GeminiTranscriber::requestBody(const QString& instruction, const QString& mediaType, const QByteArray& audio)
{
    QJsonObject inlineData;
    inlineData.insert(QStringLiteral("mime_type"), mediaType);
    // Base64 turns three bytes into four characters, so 3 MB of audio become 4 MB of text, held in
    // memory beside the raw bytes. The result is pure ASCII, so fromLatin1 loses nothing.
    inlineData.insert(QStringLiteral("data"), QString::fromLatin1(audio.toBase64()));
    QJsonArray parts;
    parts.append(QJsonObject{{QStringLiteral("text"), instruction}});
    parts.append(QJsonObject{{QStringLiteral("inline_data"), inlineData}});
    QJsonArray contents;
    contents.append(QJsonObject{{QStringLiteral("parts"), parts}});
    return QJsonDocument(QJsonObject{{QStringLiteral("contents"), contents}}).toJson(QJsonDocument::Compact);
}

std::optional<QString> GeminiTranscriber::firstPartText(const QByteArray& answer)
{
    const QJsonDocument doc = QJsonDocument::fromJson(answer);
    // Malformed JSON gives a null document, which is no object either, so it ends here together
    // with an answer whose top level is an array.
    if (!doc.isObject())
        return std::nullopt;
    const QJsonArray candidates = doc.object().value(QStringLiteral("candidates")).toArray();
    if (candidates.isEmpty())
        return std::nullopt;
    // On a missing key or a wrong type, toObject and toArray give empty values. A candidate
    // without content therefore needs no check here: it arrives at the empty parts array below.
    const QJsonObject content = candidates.first().toObject().value(QStringLiteral("content")).toObject();
    const QJsonArray parts = content.value(QStringLiteral("parts")).toArray();
    if (parts.isEmpty())
        return std::nullopt;
    const QJsonValue text = parts.first().toObject().value(QStringLiteral("text"));
    // An empty string is still a string and is returned as a transcript. Only a missing or
    // non-text value is absent, and sendGeminiRequest turns that into decodingFailed.
    if (!text.isString())
        return std::nullopt;
    return text.toString();
}

QCoro::Task<Expected<QString, Failure>> GeminiTranscriber::transcribeGemini(QString uploadFile, QString model,
                                                                            QString language,
                                                                            std::optional<QString> prompt,
                                                                            CancellationToken cancel)
{
    const QString providerName = QStringLiteral("Google Gemini");
    const Expected<QString, Failure> key =
        co_await cloud_transcription::readAPIKey(TranscriptionProvider::gemini, providerName);
    if (!key)
        co_return unexpected(key.error());

    const Expected<QByteArray, Failure> audio = co_await cloud_transcription::readUploadFile(uploadFile);
    if (!audio)
        co_return unexpected(audio.error());

    // A model id is only ever a path segment: anything that could change the path or add a
    // query is refused before a URL is built from it.
    const QString chosenModel = effectiveModel(model);
    if (!isSafeModelIdentifier(chosenModel))
        co_return unexpected(Failure(APIError::invalidResponse()));
    const QUrl endpoint =
        CloudEndpoints::url(TranscriptionProvider::gemini,
                            QStringLiteral("/v1beta/models/") + chosenModel + QStringLiteral(":generateContent"));
    if (!endpoint.isValid() || endpoint.isEmpty())
        co_return unexpected(Failure(APIError::invalidResponse()));

    QNetworkRequest request(endpoint);
    request.setRawHeader("Content-Type", "application/json");
    // The key travels in a header, never in the URL, so that no logged address carries it.
    request.setRawHeader("x-goog-api-key", key->toUtf8());
    // Built outside the attempt, so the audio is encoded once even if the request is sent twice.
    const QByteArray body = requestBody(instruction(language, prompt), mediaType(uploadFile), *audio);

    const CancellationToken token = cancel; // never capture a coroutine parameter (GCC 12)
    // The lambda owns copies and can be called again. Qt shares the data behind QNetworkRequest
    // and QByteArray, so copying them does not duplicate the audio. sendGeminiRequest takes its
    // arguments by value, which keeps them alive in its own frame while it is suspended.
    const cloud_request::Operation<QString> attempt = [request, body, token] {
        return sendGeminiRequest(request, body, token);
    };
    Expected<QString, Failure> text = co_await cloud_request::withSingleRetry(attempt, token);
    if (!text)
        co_return unexpected(text.error());
    // Drops white space at both ends, such as a final line break. A text of white space alone
    // becomes empty and still counts as a success.
    co_return text->trimmed();
}

QCoro::Task<Expected<QString, Failure>> GeminiTranscriber::sendGeminiRequest(QNetworkRequest request, QByteArray body,
                                                                             CancellationToken cancel)
{
    const HttpResult result = co_await cloud_request::send(request, "POST", body, cancel);
    const Expected<HttpResponse, Failure> response = cloud_request::checkedResponse(result);
    if (!response)
        co_return unexpected(response.error());
    const std::optional<QString> text = firstPartText(response->body);
    if (!text)
        co_return unexpected(Failure(APIError::decodingFailed()));
    co_return *text;
}

} // namespace tirn
