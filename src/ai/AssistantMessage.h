#pragma once

#include "ai/ChatMessage.h"

#include <QList>
#include <QString>

#include <optional>

namespace tirn {

// One bubble of an assistant's chat: who wrote it, the text shown, and the complete text the
// model proposed with it (never on the user's messages).
struct AssistantMessage {
    bool fromUser = false;
    QString text;
    std::optional<QString> proposal;

    bool operator==(const AssistantMessage&) const = default;

    // The conversation as the model sees it: the texts only, no proposals.
    static QList<ChatMessage> chatMessages(const QList<AssistantMessage>& messages);
};

} // namespace tirn
