#pragma once

#include "ai/AssistantMessage.h"
#include "ai/AssistantReply.h"

#include <QList>
#include <QString>

#include <optional>

namespace tirn {

// The note assistant's conversation as the note keeps it (`Note.assistantTranscriptJSON`),
// and the texts of its requests. The record travels with the note to other devices and
// backups, so it is read leniently and written in one fixed shape.
struct NoteAssistantConversation {
    using Message = AssistantMessage;
    QList<Message> messages;
    std::optional<QString> latestProposal;
    std::optional<QString> baseText;
    // The note content that the latest proposal was written against.
    std::optional<QString> proposalBaseline;

    bool operator==(const NoteAssistantConversation&) const = default;

    // Nothing when the text is not such a record ("messages", and each message's "role" and
    // "text", are required; a role other than "user" reads as the assistant's).
    static std::optional<NoteAssistantConversation> decode(const QString& json);
    // Compact, keys in the order above, absent values left out, "/" escaped.
    QString encode() const;

    // The conversation as the model sees it: the texts only, no proposals.
    QList<ChatMessage> chatMessages() const;

    using Reply = AssistantReply;
    // Splits a reply into its discussion and the first "<note>…</note>" block.
    static Reply parseReply(const QString& reply, bool french);
    static QString systemPrompt(const QString& noteContent, bool french);
};

} // namespace tirn
