/*
 * Turns the bubbles into chat messages one for one and in order, the author flag choosing the
 * role.
 */
#include "ai/AssistantMessage.h"

namespace tirn {

QList<ChatMessage> AssistantMessage::chatMessages(const QList<AssistantMessage>& messages)
{
    QList<ChatMessage> out;
    for (const AssistantMessage& message : messages)
        out.append(message.fromUser ? ChatMessage::user(message.text) : ChatMessage::assistant(message.text));
    return out;
}

} // namespace tirn
