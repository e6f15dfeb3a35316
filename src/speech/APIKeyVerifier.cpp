/*
 * Checks a pasted key by sending one GET to its service and turning the HTTP status into a
 * verdict. Three switches over the same account choose the host, the path and the header that
 * carries the key, so a new service needs an entry in all three. verify joins them: it refuses
 * unusable input before any traffic, sends with a 15 second limit, then reads the status. The
 * state kept here is the Anthropic override, which baseUrl reads and setAnthropicBaseUrl writes
 * without a lock.
 */
#include "speech/APIKeyVerifier.h"

#include "core/APINetworkClient.h"
#include "speech/CloudEndpoints.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>

#include <chrono>

namespace tirn {

using namespace std::chrono_literals;

namespace {

// Built at first use and kept for the process; an empty URL means that no override is set. It
// comes back by reference so that the setter can write to it.
QUrl& anthropicOverride()
{
    static QUrl url;
    return url;
}

// Empty for the two accounts without a speech service: baseUrl deals with Anthropic before it asks
// here, and the backup password has no host at all.
std::optional<TranscriptionProvider> speechProvider(KeychainKey key)
{
    using K = KeychainKey;
    using P = TranscriptionProvider;
    switch (key) {
    case K::groqAPIKey:
        return P::groq;
    case K::openAIAPIKey:
        return P::openai;
    case K::geminiAPIKey:
        return P::gemini;
    case K::elevenLabsAPIKey:
        return P::elevenlabs;
    case K::deepgramAPIKey:
        return P::deepgram;
    case K::assemblyAIAPIKey:
        return P::assemblyai;
    case K::speechmaticsAPIKey:
        return P::speechmatics;
    case K::anthropicAPIKey:
    case K::backupPassword:
        return std::nullopt;
    }
    return std::nullopt;
}

// Each provider path starts with a slash because verify strips those at the end of the base. Where
// a query is present, limit=1 keeps the list in the answer short.
QString checkPath(KeychainKey key)
{
    using K = KeychainKey;
    switch (key) {
    case K::groqAPIKey:
        return QStringLiteral("/openai/v1/models");
    case K::openAIAPIKey:
    case K::anthropicAPIKey:
    case K::elevenLabsAPIKey:
        return QStringLiteral("/v1/models");
    case K::geminiAPIKey:
        return QStringLiteral("/v1beta/models");
    case K::deepgramAPIKey:
        return QStringLiteral("/v1/projects");
    case K::assemblyAIAPIKey:
        return QStringLiteral("/v2/transcript?limit=1");
    case K::speechmaticsAPIKey:
        return QStringLiteral("/v2/jobs/?limit=1");
    case K::backupPassword:
        return {};
    }
    return {};
}

// A line break or another control character would end the header it travels in and let the
// rest of the key shape the request.
bool fitsInHeader(const QString& key)
{
    for (const QChar c : key)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

void authorize(QNetworkRequest& request, KeychainKey key, const QByteArray& secret)
{
    using K = KeychainKey;
    switch (key) {
    case K::groqAPIKey:
    case K::openAIAPIKey:
    case K::speechmaticsAPIKey:
        request.setRawHeader("Authorization", "Bearer " + secret);
        break;
    case K::anthropicAPIKey:
        request.setRawHeader("x-api-key", secret);
        request.setRawHeader("anthropic-version", "2023-06-01");
        break;
    // Gemini also reads its key from a header; an address holding it could end up in a
    // transport error text or a proxy's log.
    case K::geminiAPIKey:
        request.setRawHeader("x-goog-api-key", secret);
        break;
    case K::elevenLabsAPIKey:
        request.setRawHeader("xi-api-key", secret);
        break;
    case K::deepgramAPIKey:
        request.setRawHeader("Authorization", "Token " + secret);
        break;
    case K::assemblyAIAPIKey:
        request.setRawHeader("Authorization", secret);
        break;
    case K::backupPassword:
        break;
    }
}

// A body that is not JSON, or has no error.message, goes through empty Qt values without failing
// and leaves the bare status. Example: 400 with {"error":{"message":"bad"}} gives "Error 400:
// bad", and 500 with an HTML page gives "Error 500".
QString errorText(int status, const QByteArray& body)
{
    QString text = QStringLiteral("Error ") + QString::number(status);
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue message =
        document.object().value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
    if (message.isString())
        text += QStringLiteral(": ") + message.toString();
    return text;
}

} // namespace

// The override set in this class comes first, then the Anthropic host from CloudEndpoints, which
// has an override of its own.
QUrl APIKeyVerifier::baseUrl(KeychainKey key)
{
    if (key == KeychainKey::anthropicAPIKey)
        return anthropicOverride().isEmpty() ? CloudEndpoints::anthropicBaseUrl() : anthropicOverride();
    const std::optional<TranscriptionProvider> provider = speechProvider(key);
    return provider ? CloudEndpoints::baseUrl(*provider) : QUrl();
}

void APIKeyVerifier::setAnthropicBaseUrl(const QUrl& base)
{
    anthropicOverride() = base;
}

QCoro::Task<Expected<std::optional<QString>, Failure>> APIKeyVerifier::verify(QString key, CloudProviderInfo provider)
{
    using Result = Expected<std::optional<QString>, Failure>;
    const KeychainKey account = provider.keychainKey;
    if (account == KeychainKey::backupPassword)
        co_return Result(QStringLiteral("Not an API provider key"));

    QString base = baseUrl(account).toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + checkPath(account), QUrl::StrictMode);
    // The scheme and host tests turn away a relative URL, which QUrl counts as valid. The key is
    // tested here, before authorize puts it in a header.
    if (base.isEmpty() || !url.isValid() || url.scheme().isEmpty() || url.host().isEmpty() || !fitsInHeader(key))
        co_return Result(QStringLiteral("Invalid key format"));

    QNetworkRequest request(url);
    authorize(request, account, key.toUtf8());
    const std::optional<std::chrono::milliseconds> requestTimeout = 15s;
    const HttpResult answer =
        co_await APINetworkClient::shared().session().send(request, QByteArrayLiteral("GET"), {}, requestTimeout);
    // Failure is kept for a request without an answer; the HTTP refusals below are ordinary
    // results with a text.
    if (!answer)
        co_return unexpected(Failure(answer.error()));

    const int status = answer->statusCode;
    if (status <= 0)
        co_return Result(QStringLiteral("Unexpected response from ") + provider.displayName);
    if (answer->isSuccess() || status == 429) // a rate limit proves the key was accepted
        co_return Result(std::nullopt);
    if (status == 401 || status == 403)
        co_return Result(provider.displayName + QStringLiteral(" rejected this key"));
    co_return Result(errorText(status, answer->body));
}

} // namespace tirn
