/*
 * Converts a chat turn to its two-key JSON object and back, yielding nothing when either key is
 * missing or is not a string.
 */
#include "ai/ChatMessage.h"

namespace tirn {

QJsonObject ChatMessage::toJson() const
{
    return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

std::optional<ChatMessage> ChatMessage::fromJson(const QJsonObject& object)
{
    const auto role = object.value(QStringLiteral("role"));
    const auto content = object.value(QStringLiteral("content"));
    if (!role.isString() || !content.isString())
        return std::nullopt;
    return ChatMessage{role.toString(), content.toString()};
}

} // namespace tirn
