/*
 * Converts a note's assistant conversation to and from its JSON record, and builds the texts
 * exchanged with the model. decode() rejects the whole record at the first member of the wrong
 * type, while encode() writes the text by hand so that key order and escaping stay fixed.
 * systemPrompt() asks the model for a revised note inside note tags, and parseReply() looks for
 * that same tag, so the two must change together.
 */
#include "ai/NoteAssistantConversation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tirn {

namespace {

// A JSON string literal as the record's writer spells it: forward slashes escaped too.
QString conversationJsonString(const QString& value)
{
    // QJsonDocument takes an array or object at its root, not a bare string, so the value is
    // wrapped in an array and the brackets are cut off again. For a/b the array is ["a/b"], 7
    // bytes; the 5 in the middle are the quoted string, which then becomes "a\/b".
    QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    array = array.mid(1, array.size() - 2);
    return QString::fromUtf8(array).replace(QLatin1Char('/'), QStringLiteral("\\/"));
}

void appendConversationMember(QString& out, const char* key, const QString& value)
{
    // Only the first member of an object follows an opening brace; any later one needs a comma. A
    // value that itself ends in a brace does not mislead this test, since its closing quote comes
    // after it.
    if (!out.endsWith(QLatin1Char('{')))
        out += QLatin1Char(',');
    out += QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\":") + conversationJsonString(value);
}

// An optional member: missing and null are both absent; any other non-text makes the
// record unreadable.
bool readOptionalText(const QJsonObject& object, const char* key, std::optional<QString>& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    // An empty string is stored as a present value, distinct from an absent one, and encode()
    // writes it back as such.
    out = value.toString();
    return true;
}

} // namespace

std::optional<NoteAssistantConversation> NoteAssistantConversation::decode(const QString& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    // Empty text is a parse error too, so a note without a record gives nothing rather than an
    // empty conversation.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue list = root.value(QLatin1String("messages"));
    if (!list.isArray())
        return std::nullopt;
    NoteAssistantConversation conversation;
    for (const QJsonValue& each : list.toArray()) {
        if (!each.isObject())
            return std::nullopt;
        const QJsonObject object = each.toObject();
        const QJsonValue role = object.value(QLatin1String("role"));
        const QJsonValue text = object.value(QLatin1String("text"));
        if (!role.isString() || !text.isString())
            return std::nullopt;
        Message message;
        // The comparison is exact and case-sensitive: "User" would count as the assistant, and
        // encode() would then write it back as "assistant".
        message.fromUser = role.toString() == QLatin1String("user");
        message.text = text.toString();
        if (!readOptionalText(object, "proposal", message.proposal))
            return std::nullopt;
        conversation.messages.append(message);
    }
    if (!readOptionalText(root, "latestProposal", conversation.latestProposal)
        || !readOptionalText(root, "baseText", conversation.baseText)
        || !readOptionalText(root, "proposalBaseline", conversation.proposalBaseline))
        return std::nullopt;
    return conversation;
}

QString NoteAssistantConversation::encode() const
{
    // One user message "Hi" with no optional values gives
    // {"messages":[{"role":"user","text":"Hi"}]}; an empty conversation still writes its empty
    // list, because decode() requires the key.
    QString out = QStringLiteral("{\"messages\":[");
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const Message& message = messages[i];
        if (i > 0)
            out += QLatin1Char(',');
        out += QLatin1Char('{');
        appendConversationMember(out, "role", message.fromUser ? QStringLiteral("user") : QStringLiteral("assistant"));
        appendConversationMember(out, "text", message.text);
        if (message.proposal)
            appendConversationMember(out, "proposal", *message.proposal);
        out += QLatin1Char('}');
    }
    out += QLatin1Char(']');
    // The closing bracket of the list is now the last character, so whichever optional member
    // comes first gets its comma.
    if (latestProposal)
        appendConversationMember(out, "latestProposal", *latestProposal);
    if (baseText)
        appendConversationMember(out, "baseText", *baseText);
    if (proposalBaseline)
        appendConversationMember(out, "proposalBaseline", *proposalBaseline);
    out += QLatin1Char('}');
    return out;
}

QList<ChatMessage> NoteAssistantConversation::chatMessages() const
{
    return AssistantMessage::chatMessages(messages);
}

NoteAssistantConversation::Reply NoteAssistantConversation::parseReply(const QString& reply, bool french)
{
    return AssistantReply::parse(reply, QStringLiteral("note"),
                                 french ? QStringLiteral("Voici ma proposition ⬇️")
                                        : QStringLiteral("Here is my proposal ⬇️"));
}

QString NoteAssistantConversation::systemPrompt(const QString& noteContent, bool french)
{
    QString prompt =
        QStringLiteral("You are a writing assistant inside Murmelbrook, a dictation app. The user is editing a note "
                       "and wants your help to "
                       "rework it (rewrite, restructure, summarize, fix, expand…).\n\nThe current note is:\n<note>\n");
    // The note is appended, not substituted through arg(), so a "%1" written in it stays as it is.
    prompt += noteContent;
    prompt += QStringLiteral("\n</note>\n\nOn EVERY reply: discuss briefly (1-3 sentences), then include your best "
                             "complete revised version of the "
                             "WHOLE note wrapped EXACTLY in <note> and </note> tags. The revised note must be "
                             "standalone (it fully replaces the "
                             "current one) and keep the language of the note unless the user asks otherwise.");
    prompt += QStringLiteral("\n\nYou MAY use Markdown in the <note> content (bold, italic, headings, bullet lists) "
                             "when it improves readability — "
                             "the app renders Markdown.");
    // Only the discussion is switched to French; the note keeps its own language, as the earlier
    // rule demands.
    if (french)
        prompt += QStringLiteral(
            "\n\nWrite your conversational replies in natural Canadian French. The <note> content language "
            "follows the rule above.");
    return prompt;
}

} // namespace tirn
