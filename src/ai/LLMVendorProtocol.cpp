/*
 * Builds chat requests for three vendor formats and reduces their replies to one answer made of a
 * text and two token counts. Each builder turns the same messages, system text and token limit
 * into a vendor's own body and key header; the matching parser reads the reply body. Nothing is
 * sent here and no state is kept between calls. The parsers tolerate absent optional fields but
 * fail on fields of the wrong type, while an error reply is turned into an error carrying its
 * status code and, where found, the vendor's message.
 */
#include "ai/LLMVendorProtocol.h"

#include "base/Localization.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace tirn {

namespace {

QNetworkRequest jsonPost(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return request;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Gives nothing for malformed JSON and also for valid JSON whose root is an array, so callers
// handle both as one decoding failure.
std::optional<QJsonObject> parseObject(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Undefined is what a lookup gives for a missing key, null is an explicit JSON null; the readers
// below treat the two alike.
bool isAbsent(const QJsonValue& v)
{
    return v.isUndefined() || v.isNull();
}

// An optional whole number: absent or null gives 0; anything but an integer fails.
bool readTokenCount(const QJsonObject& object, const char* key, qint64& out)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (isAbsent(v)) {
        out = 0;
        return true;
    }
    // True for any JSON number, whole or fractional, so wholeness needs the separate test below.
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // 12.0 passes, while 12.5 fails because its floor is 12. The bound lies just under 2 to the
    // power 53, up to which a double holds every integer exactly, and keeps the cast below within
    // range. Negative whole numbers pass.
    if (std::floor(d) != d || std::abs(d) > 9.0e15)
        return false;
    out = qint64(d);
    return true;
}

// An optional nested object: absent or null gives an empty one; another type fails.
bool readOptionalObject(const QJsonObject& object, const char* key, QJsonObject& out)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (isAbsent(v)) {
        out = {};
        return true;
    }
    if (!v.isObject())
        return false;
    out = v.toObject();
    return true;
}

// An optional text: absent or null gives nothing; another type fails.
bool readOptionalString(const QJsonObject& object, const char* key, std::optional<QString>& out)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (isAbsent(v)) {
        out.reset();
        return true;
    }
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

// Wraps a text as a turn with a single part, the shape used both for conversation turns and for
// the system instruction.
QJsonObject geminiContent(const QString& role, const QString& text)
{
    return QJsonObject{{QStringLiteral("role"), role},
                       {QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), text}}}}};
}

} // namespace

LLMVendorProtocol::Request LLMVendorProtocol::anthropic(const QUrl& endpoint, const QString& key,
                                                        const QList<ChatMessage>& messages, const QString& model,
                                                        const std::optional<QString>& system, int maxTokens)
{
    QJsonArray turns;
    for (const ChatMessage& m : messages)
        turns.append(m.toJson());
    QJsonObject body{{QStringLiteral("model"), model},
                     {QStringLiteral("max_tokens"), maxTokens},
                     {QStringLiteral("messages"), turns}};
    // The system text travels as a field of its own beside the messages, not as a turn among them.
    if (system)
        body.insert(QStringLiteral("system"), *system);
    QNetworkRequest request = jsonPost(endpoint);
    request.setRawHeader("x-api-key", key.toUtf8());
    request.setRawHeader("anthropic-version", "2023-06-01");
    return {request, compact(body)};
}

LLMVendorProtocol::Request LLMVendorProtocol::openAICompatible(const QUrl& endpoint, const QString& key,
                                                               const QList<ChatMessage>& messages, const QString& model,
                                                               const std::optional<QString>& system, int maxTokens)
{
    // Here the system text is itself a turn and must be appended before the conversation, so that
    // it stands first. An empty one is left out.
    QJsonArray turns;
    if (system && !system->isEmpty())
        turns.append(
            QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), *system}});
    for (const ChatMessage& m : messages)
        turns.append(m.toJson());
    const QJsonObject body{{QStringLiteral("model"), model},
                           {QStringLiteral("max_completion_tokens"), maxTokens},
                           {QStringLiteral("messages"), turns}};
    QNetworkRequest request = jsonPost(endpoint);
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    return {request, compact(body)};
}

// The Gemini builder puts the model name into the URL path, where a slash, question mark or colon
// would change which resource is addressed. Only ASCII letters, digits, dot, underscore and hyphen
// are let through.
bool LLMVendorProtocol::isSafeModelIdentifier(const QString& model)
{
    if (model.isEmpty())
        return false;
    for (const QChar c : model) {
        // Compared with explicit ranges because Unicode letter tests would also accept accented
        // and non-Latin letters.
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
            || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    // "." and ".." alone would climb out of the models collection.
    return model != QLatin1String(".") && model != QLatin1String("..");
}

Expected<LLMVendorProtocol::Request, Failure> LLMVendorProtocol::gemini(const QString& endpointBase, const QString& key,
                                                                        const QList<ChatMessage>& messages,
                                                                        const QString& model,
                                                                        const std::optional<QString>& system,
                                                                        int maxTokens)
{
    // Checked before the name is joined to the address. A bad name fails here, so no request is
    // built from it.
    if (!isSafeModelIdentifier(model))
        return unexpected(
            Failure::other(QStringLiteral("ClaudeAPIManager"), L("The model identifier is not valid."), 1));
    // For a model named "m-1" the path ends in "/m-1:generateContent". Strict mode rejects a
    // malformed address instead of repairing it.
    const QUrl url(endpointBase + QLatin1Char('/') + model + QStringLiteral(":generateContent"), QUrl::StrictMode);
    if (!url.isValid())
        return unexpected(
            Failure::other(QStringLiteral("ClaudeAPIManager"), L("The model identifier is not valid."), 1));

    // An empty system text counts as none, so it adds neither a blank opening to a turn nor an
    // empty instruction.
    const bool hasSystem = system && !system->isEmpty();
    const bool gemma = isGemmaModel(model);
    QJsonArray contents;
    // Ensures the system text is merged once. With the turns user, assistant, user, the first gets
    // the prefix and the third goes out unchanged.
    bool systemMerged = false;
    for (const ChatMessage& m : messages) {
        if (m.isAssistant()) {
            contents.append(geminiContent(QStringLiteral("model"), m.content));
        } else if (hasSystem && gemma && !systemMerged) {
            // Gemma models take no system instruction: it opens the first user turn instead.
            contents.append(geminiContent(QStringLiteral("user"), *system + QStringLiteral("\n\n") + m.content));
            systemMerged = true;
        } else {
            contents.append(geminiContent(QStringLiteral("user"), m.content));
        }
    }
    // Reached when no user turn was there to carry the system text, as with an empty or
    // assistant-only conversation; it then becomes a user turn of its own at the front.
    if (hasSystem && gemma && !systemMerged)
        contents.prepend(geminiContent(QStringLiteral("user"), *system));

    QJsonObject body{{QStringLiteral("contents"), contents},
                     {QStringLiteral("generationConfig"), QJsonObject{{QStringLiteral("maxOutputTokens"), maxTokens}}}};
    // The counterpart of the merging above: a model gets the system text either in its turns or in
    // this field, not in both.
    if (hasSystem && !gemma)
        body.insert(QStringLiteral("systemInstruction"), geminiContent(QStringLiteral("user"), *system));

    QNetworkRequest request = jsonPost(url);
    request.setRawHeader("x-goog-api-key", key.toUtf8());
    return Request{request, compact(body)};
}

Expected<LLMVendorProtocol::Answer, APIError> LLMVendorProtocol::parseAnthropic(const QByteArray& body)
{
    // The content array is mandatory, but it may be empty, which gives an answer with an empty
    // text.
    const auto root = parseObject(body);
    if (!root || !root->value(QStringLiteral("content")).isArray())
        return unexpected(APIError::decodingFailed());
    Answer answer;
    QJsonObject usage;
    // A missing usage object reads as an empty one, whose missing counts then read as 0, so a
    // reply without usage still succeeds.
    if (!readOptionalObject(*root, "usage", usage) || !readTokenCount(usage, "input_tokens", answer.inputTokens)
        || !readTokenCount(usage, "output_tokens", answer.outputTokens))
        return unexpected(APIError::decodingFailed());
    QStringList texts;
    for (const QJsonValue& v : root->value(QStringLiteral("content")).toArray()) {
        if (!v.isObject())
            return unexpected(APIError::decodingFailed());
        const QJsonObject block = v.toObject();
        std::optional<QString> text;
        // Each block needs a string type, and a text field of the wrong type fails the reply even
        // in a block that would be skipped below.
        if (!block.value(QStringLiteral("type")).isString() || !readOptionalString(block, "text", text))
            return unexpected(APIError::decodingFailed());
        // Blocks of other types are passed over without error, so a reply may mix them with text.
        if (block.value(QStringLiteral("type")).toString() == QLatin1String("text") && text)
            texts << *text;
    }
    // Two text blocks "a" and "b" become "a" and "b" on separate lines.
    answer.text = texts.join(QLatin1Char('\n'));
    return answer;
}

Expected<LLMVendorProtocol::Answer, APIError> LLMVendorProtocol::parseOpenAICompatible(const QByteArray& body)
{
    const auto root = parseObject(body);
    if (!root || !root->value(QStringLiteral("choices")).isArray())
        return unexpected(APIError::decodingFailed());
    Answer answer;
    QJsonObject usage;
    if (!readOptionalObject(*root, "usage", usage) || !readTokenCount(usage, "prompt_tokens", answer.inputTokens)
        || !readTokenCount(usage, "completion_tokens", answer.outputTokens))
        return unexpected(APIError::decodingFailed());
    // Stays unset when there are no choices or when the first one has no content; both end in the
    // failure after the loop.
    std::optional<QString> first;
    const QJsonArray choices = root->value(QStringLiteral("choices")).toArray();
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const QJsonValue choice = choices.at(i);
        // Every choice is validated although only the first supplies the text, so a malformed
        // later choice fails the whole reply.
        if (!choice.isObject() || !choice.toObject().value(QStringLiteral("message")).isObject())
            return unexpected(APIError::decodingFailed());
        std::optional<QString> content;
        if (!readOptionalString(choice.toObject().value(QStringLiteral("message")).toObject(), "content", content))
            return unexpected(APIError::decodingFailed());
        if (i == 0)
            first = content;
    }
    // An empty string is still a value and passes; only absent or null content fails.
    if (!first)
        return unexpected(APIError::decodingFailed());
    answer.text = *first;
    return answer;
}

Expected<LLMVendorProtocol::Answer, APIError> LLMVendorProtocol::parseGemini(const QByteArray& body)
{
    const auto root = parseObject(body);
    if (!root)
        return unexpected(APIError::decodingFailed());
    Answer answer;
    QJsonObject usage;
    if (!readOptionalObject(*root, "usageMetadata", usage)
        || !readTokenCount(usage, "promptTokenCount", answer.inputTokens)
        || !readTokenCount(usage, "candidatesTokenCount", answer.outputTokens))
        return unexpected(APIError::decodingFailed());
    const QJsonValue candidates = root->value(QStringLiteral("candidates"));
    // Absent candidates are accepted: the loop below then runs over an empty array and the answer
    // has an empty text along with its token counts.
    if (!isAbsent(candidates) && !candidates.isArray())
        return unexpected(APIError::decodingFailed());
    QStringList perCandidate;
    for (const QJsonValue& c : candidates.toArray()) {
        if (!c.isObject())
            return unexpected(APIError::decodingFailed());
        QJsonObject content;
        if (!readOptionalObject(c.toObject(), "content", content))
            return unexpected(APIError::decodingFailed());
        const QJsonValue parts = content.value(QStringLiteral("parts"));
        // A candidate without parts is left out entirely, so it adds no blank line to the joined
        // text. An empty parts array, by contrast, adds an empty entry.
        if (isAbsent(parts))
            continue;
        if (!parts.isArray())
            return unexpected(APIError::decodingFailed());
        // Parts are pieces of one text and are joined without a separator; candidates are joined
        // by a line break. Parts "a" and "b" followed by a candidate "c" give "ab", then "c" on
        // the next line.
        QString joined;
        for (const QJsonValue& p : parts.toArray()) {
            std::optional<QString> text;
            if (!p.isObject() || !readOptionalString(p.toObject(), "text", text))
                return unexpected(APIError::decodingFailed());
            // A part without text, such as one carrying other data, contributes nothing and is not
            // an error.
            if (text)
                joined += *text;
        }
        perCandidate << joined;
    }
    answer.text = perCandidate.join(QLatin1Char('\n'));
    return answer;
}

APIError LLMVendorProtocol::serverError(const HttpResponse& response)
{
    // Stays unset when the body is not a JSON object, when "error" is not an object or when its
    // message is not a string. The status code is reported in each case, so an unreadable body
    // does not hide the failure.
    std::optional<QString> message;
    if (const auto root = parseObject(response.body)) {
        const QJsonValue error = root->value(QStringLiteral("error"));
        if (error.isObject()) {
            const QJsonValue m = error.toObject().value(QStringLiteral("message"));
            if (m.isString())
                message = m.toString();
        }
    }
    return APIError::serverError(response.statusCode, message);
}

} // namespace tirn
