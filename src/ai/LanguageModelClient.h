#pragma once

#include "ai/ChatMessage.h"
#include "ai/LLMVendorProtocol.h"
#include "base/Expected.h"
#include "base/Failure.h"
#include "model/AIProvider.h"
#include "speech/CloudCallServices.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

// The one client through which every feature talks to a language model: Anthropic, OpenAI,
// Groq and Gemini over HTTP, and the system's own model for `appleIntelligence`. Around each
// cloud call it asks the vendor's consent, reads the key from the keychain (keyring, off the
// main thread), sends (network), tries once more when the connection dropped, and books the
// tokens and their cost in the usage book. Main thread only.
class LanguageModelClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
public:
    explicit LanguageModelClient(CloudCallServices services, QObject* parent = nullptr);

    // The model's answer exactly as the vendor gave it. Fails with an `APIError`, the consent
    // error, an on-device error, or the transport's error unchanged.
    QCoro::Task<Expected<QString, Failure>> send(QList<ChatMessage> messages, QString model,
                                                 std::optional<QString> system, int maxTokens, AIProvider provider);

    bool isProcessing() const { return m_isProcessing; }
    // Cost in US dollars of the last successful cloud call; emptied when a call starts.
    std::optional<double> lastCostUSD() const { return m_lastCostUSD; }

    // Vendor addresses; tests point them at a local server.
    QUrl anthropicEndpoint() const { return m_anthropicEndpoint; }
    QUrl openAIEndpoint() const { return m_openAIEndpoint; }
    QUrl groqChatEndpoint() const { return m_groqChatEndpoint; }
    QString geminiEndpointBase() const { return m_geminiEndpointBase; }
    void setAnthropicEndpoint(const QUrl& url) { m_anthropicEndpoint = url; }
    void setOpenAIEndpoint(const QUrl& url) { m_openAIEndpoint = url; }
    void setGroqChatEndpoint(const QUrl& url) { m_groqChatEndpoint = url; }
    void setGeminiEndpointBase(const QString& base) { m_geminiEndpointBase = base; }
    // All four under one host, with each vendor's own path.
    void setBaseUrl(const QString& base);

    // The name a missing-key error gives the provider.
    static QString keyName(AIProvider provider);
    // False when a call to `provider` is sure to fail for want of a key (the keychain's cache
    // knows the key is missing) or of the on-device model. Reads no keyring.
    bool mayHaveKey(AIProvider provider) const;
    // Whether a call to `provider` has what it needs to leave: the vendor's key (read as a
    // request reads it: keyring, off the main thread), or the on-device model. Asks no consent.
    QCoro::Task<bool> hasKey(AIProvider provider);

Q_SIGNALS:
    void isProcessingChanged(bool isProcessing);

private:
    QCoro::Task<Expected<QString, Failure>> sendToCloud(QList<ChatMessage> messages, QString model,
                                                        std::optional<QString> system, int maxTokens,
                                                        AIProvider provider);
    QCoro::Task<Expected<QString, Failure>> perform(const LLMVendorProtocol::Request& request, QString model,
                                                    AIProvider provider);
    void bookUsage(AIProvider provider, const QString& model, const LLMVendorProtocol::Answer& answer);
    void setProcessing(bool value);

    CloudCallServices m_services;
    bool m_isProcessing = false;
    std::optional<double> m_lastCostUSD;
    QUrl m_anthropicEndpoint;
    QUrl m_openAIEndpoint;
    QUrl m_groqChatEndpoint;
    QString m_geminiEndpointBase;
};

} // namespace tirn
