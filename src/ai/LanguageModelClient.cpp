/*
 * Sends one conversation to the chosen provider and gives back the text of its answer. `send` is
 * the way in: it raises the processing flag, settles consent, then hands over to the on-device
 * model or to `sendToCloud`. That one reads the key, shapes the request in the vendor's format and
 * lets `perform` carry it out, at most twice. `perform` turns the HTTP response into text or an
 * error and has `bookUsage` record the tokens. Consent comes before the key and the key before the
 * network, so a refusal at one step leaves the later ones untouched.
 */
#include "ai/LanguageModelClient.h"

#include "ai/OnDeviceModelService.h"
#include "base/Observable.h"
#include "core/APIKey.h"
#include "core/APINetworkClient.h"
#include "core/APIPricing.h"
#include "core/KeychainManager.h"
#include "core/UsageTracker.h"
#include "speech/CloudEndpoints.h"
#include "speech/ConsentVendor.h"
#include "speech/ThirdPartyConsentCenter.h"

#include <QPointer>
#include <QScopeGuard>

#include <chrono>

namespace tirn {

using namespace std::chrono_literals;

namespace {

// Only the four cloud vendors have a key of their own. The last return just gives the function a
// value for `appleIntelligence`: `mayHaveKey`, `hasKey` and `send` all deal with that provider
// before a key is looked up.
KeychainKey keychainKey(AIProvider provider)
{
    switch (provider) {
    case AIProvider::claude:
        return KeychainKey::anthropicAPIKey;
    case AIProvider::openai:
        return KeychainKey::openAIAPIKey;
    case AIProvider::gemini:
        return KeychainKey::geminiAPIKey;
    case AIProvider::groq:
        return KeychainKey::groqAPIKey;
    case AIProvider::appleIntelligence:
        break;
    }
    return KeychainKey::anthropicAPIKey;
}

} // namespace

// The Gemini address is kept as text because the model still has to be added to its path.
// `FullyEncoded` keeps the percent escapes, so the text can be read as a URL again without
// changing its meaning.
LanguageModelClient::LanguageModelClient(CloudCallServices services, QObject* parent)
    : QObject(parent),
      m_services(services)
      // Each vendor's host as the run has it (its own, or the one its variable gave at start-up).
      ,
      m_anthropicEndpoint(CloudEndpoints::join(CloudEndpoints::anthropicBaseUrl(), QStringLiteral("/v1/messages"))),
      m_openAIEndpoint(CloudEndpoints::url(TranscriptionProvider::openai, QStringLiteral("/v1/chat/completions"))),
      m_groqChatEndpoint(
          CloudEndpoints::url(TranscriptionProvider::groq, QStringLiteral("/openai/v1/chat/completions"))),
      m_geminiEndpointBase(CloudEndpoints::url(TranscriptionProvider::gemini, QStringLiteral("/v1beta/models"))
                               .toString(QUrl::FullyEncoded))
{
}

// Joins plain text, and each path brings its own leading slash, so `base` must not end in one: a
// trailing "/" would give "//v1/messages".
void LanguageModelClient::setBaseUrl(const QString& base)
{
    m_anthropicEndpoint = QUrl(base + QStringLiteral("/v1/messages"));
    m_openAIEndpoint = QUrl(base + QStringLiteral("/v1/chat/completions"));
    m_groqChatEndpoint = QUrl(base + QStringLiteral("/openai/v1/chat/completions"));
    m_geminiEndpointBase = base + QStringLiteral("/v1beta/models");
}

bool LanguageModelClient::mayHaveKey(AIProvider provider) const
{
    if (provider == AIProvider::appleIntelligence)
        return !OnDeviceModelService::availabilityMessage();
    // Only a key the cache knows to be missing gives false. Any other state gives true, so true is
    // no promise that a key exists; `hasKey` gives the firm answer.
    return m_services.keychain.cachedItem(keychainKey(provider)).state != KeychainManager::CachedItem::State::missing;
}

QCoro::Task<bool> LanguageModelClient::hasKey(AIProvider provider)
{
    if (provider == AIProvider::appleIntelligence)
        co_return !OnDeviceModelService::availabilityMessage();
    // The same read as in `sendToCloud`, so this answer and a later request judge a key alike.
    const std::optional<QString> key = co_await api_key::read(m_services.keychain, keychainKey(provider));
    co_return key.has_value();
}

QString LanguageModelClient::keyName(AIProvider provider)
{
    switch (provider) {
    case AIProvider::claude:
        return QStringLiteral("Anthropic");
    case AIProvider::openai:
        return QStringLiteral("OpenAI");
    case AIProvider::gemini:
        return QStringLiteral("Google Gemini");
    case AIProvider::groq:
        return QStringLiteral("Groq");
    case AIProvider::appleIntelligence:
        break;
    }
    return {};
}

void LanguageModelClient::setProcessing(bool value)
{
    setIfChanged(this, m_isProcessing, value, &LanguageModelClient::isProcessingChanged);
}

// The arguments are taken by value because the coroutine goes on after the caller's statement has
// ended; references to temporaries would dangle at the first suspension.
QCoro::Task<Expected<QString, Failure>> LanguageModelClient::send(QList<ChatMessage> messages, QString model,
                                                                  std::optional<QString> system, int maxTokens,
                                                                  AIProvider provider)
{
    setProcessing(true);
    // Emptied before anything can fail, so a refused, failed or on-device call does not show the
    // cost of the call before it.
    m_lastCostUSD.reset();
    QPointer<LanguageModelClient> self(this);
    // Lowers the flag on every way out, early returns included. The client may be deleted while
    // the coroutine waits, hence the guarded pointer instead of `this`.
    auto done = qScopeGuard([self] {
        if (self)
            self->setProcessing(false);
    });

    // Asked for the on-device provider too, and before any message text leaves this function.
    auto consent = co_await m_services.consent.ensureConsent(consent_vendor::forAIProvider(provider));
    if (!consent)
        co_return unexpected(consent.error().toFailure());
    if (provider == AIProvider::appleIntelligence)
        co_return co_await OnDeviceModelService::respond(std::move(messages), std::move(system), maxTokens);
    co_return co_await sendToCloud(std::move(messages), std::move(model), std::move(system), maxTokens, provider);
}

QCoro::Task<Expected<QString, Failure>> LanguageModelClient::sendToCloud(QList<ChatMessage> messages, QString model,
                                                                         std::optional<QString> system, int maxTokens,
                                                                         AIProvider provider)
{
    const KeychainKey account = keychainKey(provider);
    const std::optional<QString> key = co_await api_key::read(m_services.keychain, account);
    if (!key)
        co_return unexpected(APIError::missingAPIKey(keyName(provider)));

    // Stays empty when no case builds a request, which the check after the switch turns into an
    // error.
    std::optional<LLMVendorProtocol::Request> request;
    switch (provider) {
    case AIProvider::claude:
        request = LLMVendorProtocol::anthropic(m_anthropicEndpoint, *key, messages, model, system, maxTokens);
        break;
    case AIProvider::openai:
    case AIProvider::groq:
        // Both vendors speak the same format, so only the endpoint differs.
        request =
            LLMVendorProtocol::openAICompatible(provider == AIProvider::groq ? m_groqChatEndpoint : m_openAIEndpoint,
                                                *key, messages, model, system, maxTokens);
        break;
    case AIProvider::gemini: {
        // The one builder that can refuse: the model becomes part of the path, so a name such as
        // "a/b" is turned down here and nothing is sent.
        auto built = LLMVendorProtocol::gemini(m_geminiEndpointBase, *key, messages, model, system, maxTokens);
        if (!built)
            co_return unexpected(built.error());
        request = std::move(built).value();
        break;
    }
    case AIProvider::appleIntelligence:
        break;
    }
    if (!request)
        co_return unexpected(APIError::invalidResponse());

    // The request lives in this coroutine's frame while `perform` holds a reference to it, so the
    // second try sends the very same body. A first try that lost its connection has booked
    // nothing, since booking needs a parsed answer.
    auto first = co_await perform(*request, model, provider);
    // A connection dropped before or during the answer (the session tells the latter as an
    // answer cut short) is often a stale pooled one: one immediate retry, whose outcome is final.
    if (first
        || !(first.error().isNetworkCode(NetworkError::Code::networkConnectionLost)
             || first.error().isNetworkCode(NetworkError::Code::badServerResponse)))
        co_return first;
    co_return co_await perform(*request, model, provider);
}

QCoro::Task<Expected<QString, Failure>> LanguageModelClient::perform(const LLMVendorProtocol::Request& request,
                                                                     QString model, AIProvider provider)
{
    QPointer<LanguageModelClient> self(this);
    const HttpResult result =
        co_await m_services.network.session().send(request.request, QByteArrayLiteral("POST"), request.body, 60s);
    if (!result)
        co_return unexpected(result.error());
    const HttpResponse& response = result.value();
    // Without a real status there is no vendor refusal to read, so this has to come before the
    // success check, which would pass the response on to `serverError`.
    if (response.statusCode <= 0)
        co_return unexpected(APIError::invalidResponse());
    if (!response.isSuccess())
        co_return unexpected(LLMVendorProtocol::serverError(response));

    // Starts as a failure so that a provider without a parser below ends in an error.
    Expected<LLMVendorProtocol::Answer, APIError> answer = unexpected(APIError::decodingFailed());
    switch (provider) {
    case AIProvider::claude:
        answer = LLMVendorProtocol::parseAnthropic(response.body);
        break;
    case AIProvider::openai:
    case AIProvider::groq:
        answer = LLMVendorProtocol::parseOpenAICompatible(response.body);
        break;
    case AIProvider::gemini:
        answer = LLMVendorProtocol::parseGemini(response.body);
        break;
    case AIProvider::appleIntelligence:
        break;
    }
    if (!answer)
        co_return unexpected(answer.error());
    // Booked before the check for empty text, because the vendor reports tokens for an empty
    // Gemini answer as well. If the client is gone by now, the caller still gets the answer, but
    // nothing is booked.
    if (self)
        self->bookUsage(provider, model, answer.value());
    if (provider == AIProvider::gemini && answer->text.isEmpty())
        co_return unexpected(APIError::decodingFailed());
    co_return answer->text;
}

// The usage book and the last cost are fed from the same token counts, so the two agree on what a
// call used.
void LanguageModelClient::bookUsage(AIProvider provider, const QString& model, const LLMVendorProtocol::Answer& answer)
{
    m_services.usage.recordLanguageModelCall(provider, model, answer.inputTokens, answer.outputTokens);
    m_lastCostUSD = APIPricing::llmCost(model, answer.inputTokens, answer.outputTokens);
}

} // namespace tirn
