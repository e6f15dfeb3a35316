/*
 * Sends one recorded file to Deepgram and returns its text with the model name and surcharge to
 * bill. transcribe() caps the terms, transcribeDeepgram() reads the key and the file into one
 * shared Prepared, and deepgramAttempt() builds the address, sends and parses. Two retries are
 * nested: the outer one may start a new attempt without the terms, the inner one repeats the same
 * request. The attempts report back through the shared keytermBilled flag, which is read only
 * after they have ended.
 */
#include "speech/DeepgramTranscriber.h"

#include "base/DebugLog.h"
#include "core/APIPricing.h"
#include "speech/CloudEndpoints.h"
#include "speech/CloudRequest.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace tirn {

namespace {

const QString providerName = QStringLiteral("Deepgram");

// Models that get a listed regional code whole. For the others deepgramLanguageItems() cuts it to
// two letters, so "fr-CA" goes out as "fr" with enhanced-general.
bool keepsRegionalCode(const QString& model)
{
    return model == QLatin1String("nova-3") || model == QLatin1String("nova-2")
        || model == QLatin1String("base-general");
}

bool isRegionalCode(const QString& language)
{
    static const QStringList codes = {QStringLiteral("fr-CA"), QStringLiteral("en-US"), QStringLiteral("en-GB"),
                                      QStringLiteral("en-AU"), QStringLiteral("en-IN"), QStringLiteral("en-NZ"),
                                      QStringLiteral("pt-BR"), QStringLiteral("pt-PT")};
    // The comparison is case-sensitive: "en-US" is found, while "en-us" is not and is later
    // shortened to "en".
    return codes.contains(language);
}

// The first alternative's transcript of the first channel; absent when any level is
// missing, empty or of another type.
std::optional<QString> firstTranscript(const QByteArray& body)
{
    // Text that is not JSON gives a null document, so the object check also catches a parse
    // failure.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    // A missing member reads as undefined and toObject() makes an empty object of it, so the chain
    // can run to its end and one array check covers the levels above.
    const QJsonValue channels =
        doc.object().value(QStringLiteral("results")).toObject().value(QStringLiteral("channels"));
    if (!channels.isArray() || channels.toArray().isEmpty())
        return std::nullopt;
    const QJsonValue alternatives = channels.toArray().first().toObject().value(QStringLiteral("alternatives"));
    if (!alternatives.isArray() || alternatives.toArray().isEmpty())
        return std::nullopt;
    const QJsonValue transcript = alternatives.toArray().first().toObject().value(QStringLiteral("transcript"));
    // An empty string passes this test: a recording without words is a success with empty text,
    // not a decoding failure.
    if (!transcript.isString())
        return std::nullopt;
    return transcript.toString();
}

// What both attempts share.
struct Prepared {
    QString model;
    QString language;
    QString apiKey;
    QString mediaType;
    QByteArray audio;
    std::optional<QString> vocabularyParameter;
    QStringList terms;
    // The attempts see Prepared as const, but the bool behind this pointer stays writable. That is
    // how an attempt tells transcribeDeepgram() whether the request that succeeded carried key
    // terms.
    std::shared_ptr<bool> keytermBilled;
    CancellationToken cancel;
};

// The shared pointer is taken by value so that the coroutine frame keeps Prepared alive across its
// suspensions.
QCoro::Task<Expected<QString, Failure>> deepgramAttempt(bool withVocabulary, std::shared_ptr<const Prepared> p)
{
    // Passing no parameter name is what drops the vocabulary; the terms still go along, but
    // listenUrl() ignores them without a name.
    const QUrl url = DeepgramTranscriber::listenUrl(p->model, p->language,
                                                    withVocabulary ? p->vocabularyParameter : std::nullopt, p->terms);
    if (url.isEmpty())
        co_return unexpected(Failure(APIError::invalidResponse()));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", QByteArrayLiteral("Token ") + p->apiKey.toUtf8());
    request.setRawHeader("Content-Type", p->mediaType.toUtf8());

    // The request and the shared data are captured by value, so running the operation again sends
    // the same address, headers and audio.
    const cloud_request::Operation<HttpResponse> send = [request, p] {
        return cloud_request::sendChecked(request, QByteArrayLiteral("POST"), p->audio, cloud_request::requestTimeout,
                                          p->cancel);
    };
    const Expected<HttpResponse, Failure> response = co_await cloud_request::withSingleRetry(send, p->cancel);
    if (!response)
        co_return unexpected(response.error());
    const std::optional<QString> text = firstTranscript(response->body);
    if (!text)
        co_return unexpected(Failure(APIError::decodingFailed()));
    *p->keytermBilled = withVocabulary && p->vocabularyParameter == QLatin1String("keyterm") && !p->terms.isEmpty();
    co_return *text;
}

} // namespace

std::optional<QString> DeepgramTranscriber::deepgramVocabularyParameter(const QString& model)
{
    // Full names are compared, so a model outside these two lists gets no vocabulary at all, even
    // when its name begins like a listed one.
    if (model == QLatin1String("nova-3") || model == QLatin1String("nova-3-general"))
        return QStringLiteral("keyterm");
    if (model == QLatin1String("nova-2") || model == QLatin1String("nova-2-general")
        || model == QLatin1String("enhanced-general") || model == QLatin1String("base-general"))
        return QStringLiteral("keywords");
    return std::nullopt;
}

std::pair<QString, QString> DeepgramTranscriber::deepgramLanguageItems(const QString& model, const QString& language)
{
    if (language == QLatin1String("auto")) {
        if (model == QLatin1String("nova-3"))
            return {QStringLiteral("language"), QStringLiteral("multi")};
        return {QStringLiteral("detect_language"), QStringLiteral("true")};
    }
    // Only the first two characters count, in lower case: "de-AT" becomes "de". An empty or
    // one-letter language cannot form a code and falls back to detection below.
    const QString code = language.left(2).toLower();
    if (code.size() != 2)
        return {QStringLiteral("detect_language"), QStringLiteral("true")};
    // Both conditions are needed: "pt-BR" stays whole with nova-2, but "de-AT" is not a listed
    // code and is shortened even there.
    if (keepsRegionalCode(model) && isRegionalCode(language))
        return {QStringLiteral("language"), language};
    return {QStringLiteral("language"), code};
}

QString DeepgramTranscriber::deepgramBillingModel(const QString& model, const QString& language)
{
    if (model == QLatin1String("nova-3") || model == QLatin1String("nova-3-general")) {
        // The billing name comes from the same language choice as the query, so the two cannot
        // drift apart. With "auto", nova-3 asks for "multi" and is billed as multilingual, while
        // nova-3-general asks for detection and is billed as nova-3.
        const auto item = deepgramLanguageItems(model, language);
        if (item.first == QLatin1String("language") && item.second == QLatin1String("multi"))
            return QStringLiteral("nova-3-multilingual");
        return QStringLiteral("nova-3");
    }
    return model;
}

QUrl DeepgramTranscriber::listenUrl(const QString& model, const QString& language,
                                    const std::optional<QString>& vocabularyParameter, const QStringList& terms)
{
    QUrl url = CloudEndpoints::url(TranscriptionProvider::deepgram, QStringLiteral("/v1/listen"));
    if (!url.isValid() || url.isEmpty())
        return {};
    QByteArray query;
    // Name and value are encoded separately, before the separators go in, so a term such as "R&D"
    // becomes "R%26D" and cannot split into two items.
    const auto add = [&query](const QString& name, const QString& value) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    };
    add(QStringLiteral("model"), model);
    add(QStringLiteral("smart_format"), QStringLiteral("true"));
    add(QStringLiteral("punctuate"), QStringLiteral("true"));
    const auto languageItem = deepgramLanguageItems(model, language);
    add(languageItem.first, languageItem.second);
    // The name is repeated for each term: with keyterm, the terms "a" and "b" give
    // "keyterm=a&keyterm=b".
    if (vocabularyParameter)
        for (const QString& term : terms)
            add(*vocabularyParameter, term);
    // The text is already encoded. Strict mode takes it without repairs and makes the URL invalid
    // if it is malformed, which the next line turns into an empty one.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

QCoro::Task<Expected<DeepgramTranscriptionResult, Failure>> DeepgramTranscriber::transcribeDeepgram(
    QString audioFile, QString model, QString language, QStringList terms, CancellationToken cancel)
{
    // The key is read first, so without one the call ends before the audio is loaded.
    const Expected<QString, Failure> key =
        co_await cloud_transcription::readAPIKey(TranscriptionProvider::deepgram, providerName);
    if (!key)
        co_return unexpected(key.error());
    Expected<QByteArray, Failure> audio = co_await cloud_transcription::readUploadFile(audioFile);
    if (!audio)
        co_return unexpected(audio.error());

    auto prepared = std::make_shared<Prepared>();
    prepared->model = model;
    prepared->language = language;
    prepared->apiKey = *key;
    prepared->mediaType = cloud_request::audioUploadNameAndMime(QFileInfo(audioFile).suffix()).mediaType;
    // Moved rather than copied, as a recording can be large; the local audio must not be used
    // after this.
    prepared->audio = std::move(*audio);
    prepared->vocabularyParameter = deepgramVocabularyParameter(model);
    prepared->terms = terms;
    prepared->keytermBilled = std::make_shared<bool>(false);
    prepared->cancel = cancel;
    // Tells the retry helper whether the request carries terms that could be dropped. It is false
    // for an empty list and for a model that takes no vocabulary.
    const bool hasVocabulary = prepared->vocabularyParameter.has_value() && !terms.isEmpty();

    std::shared_ptr<const Prepared> shared = prepared;
    // Named, not a temporary of the co_await expression: GCC 12 would destroy it twice.
    const cloud_request::VocabularyOperation<QString> attempt = [shared](bool withVocabulary) {
        return deepgramAttempt(withVocabulary, shared);
    };
    const Expected<QString, Failure> text =
        co_await cloud_request::retryWithoutVocabularyIfRefused<QString>(providerName, hasVocabulary, attempt);
    if (!text)
        co_return unexpected(text.error());

    DeepgramTranscriptionResult result;
    result.text = *text;
    result.billingModel = deepgramBillingModel(model, language);
    // Set by the attempt that produced the text: nova-3 with three terms accepted sets it, nova-2
    // does not because its terms go under "keywords", and a second attempt without terms writes
    // false.
    if (*prepared->keytermBilled) {
        debugLog(QStringLiteral("APP Deepgram: ") + QString::number(terms.size())
                     + QStringLiteral(" keyterms envoyés → supplément keyterm prompting facturé (0,08 $/h) sur ")
                     + result.billingModel,
                 QStringLiteral("FLOW"));
        result.keytermSurchargePerMinute = APIPricing::deepgramKeytermsAddOnPerMinute;
    }
    co_return result;
}

QCoro::Task<Expected<CloudTranscription, Failure>> DeepgramTranscriber::transcribe(CloudTranscriptionRequest request)
{
    const Expected<DeepgramTranscriptionResult, Failure> result =
        co_await transcribeDeepgram(request.uploadFile, request.model, request.language,
                                    cloud_transcription::termContents(request.vocabulary, termLimit), request.cancel);
    if (!result)
        co_return unexpected(result.error());
    co_return CloudTranscription{result->text, result->billingModel, result->keytermSurchargePerMinute};
}

} // namespace tirn
