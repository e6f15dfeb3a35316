#pragma once

#include "ai/ChatMessage.h"
#include "base/APIError.h"
#include "base/Expected.h"
#include "base/Failure.h"
#include "core/HttpSession.h"
#include "model/AIProvider.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <optional>

namespace tirn {

// The wire formats of the language-model vendors: how a conversation becomes a request and
// how an answer (or a refusal) is read back. Pure functions; the client sends.
class LLMVendorProtocol {
public:
    struct Request {
        QNetworkRequest request;
        QByteArray body;
    };

    struct Answer {
        QString text;
        qint64 inputTokens = 0;
        qint64 outputTokens = 0;
    };

    // Anthropic Messages: "x-api-key", "anthropic-version"; the system text travels whenever
    // one is passed, even empty.
    static Request anthropic(const QUrl& endpoint, const QString& key, const QList<ChatMessage>& messages,
                             const QString& model, const std::optional<QString>& system, int maxTokens);
    // OpenAI and Groq chat completions: bearer key; a system turn first only for a non-empty
    // system text.
    static Request openAICompatible(const QUrl& endpoint, const QString& key, const QList<ChatMessage>& messages,
                                    const QString& model, const std::optional<QString>& system, int maxTokens);
    // Gemini generateContent: the model names a path segment, so only identifiers made of
    // letters, digits, ".", "_" and "-" are accepted; the key travels in "x-goog-api-key",
    // never in the address.
    static Expected<Request, Failure> gemini(const QString& endpointBase, const QString& key,
                                             const QList<ChatMessage>& messages, const QString& model,
                                             const std::optional<QString>& system, int maxTokens);

    static bool isSafeModelIdentifier(const QString& model);
    static bool isGemmaModel(const QString& model) { return model.startsWith(QLatin1String("gemma")); }

    // Answers of status 2xx. A body that does not have the vendor's shape is `decodingFailed`.
    // Anthropic joins its text blocks with "\n"; OpenAI-compatible answers need a first choice
    // with content; a Gemini answer may be empty here (the caller books usage first).
    static Expected<Answer, APIError> parseAnthropic(const QByteArray& body);
    static Expected<Answer, APIError> parseOpenAICompatible(const QByteArray& body);
    static Expected<Answer, APIError> parseGemini(const QByteArray& body);

    // The refusal of a status outside 2xx, with the vendor's message when its body has one.
    static APIError serverError(const HttpResponse& response);
};

} // namespace tirn
