/*
 * Runs a conversation in which a model writes or revises a prompt. sendMessage records the user's
 * bubble and starts a detached request; send gathers the history and the system prompt, awaits the
 * client, and passes the outcome to handleReply or handleError. These two end the sending state
 * that sendMessage began, so one request runs at a time. After each change of state the changed
 * signal is emitted, and listeners read the new state through the accessors.
 */
#include "ai/PromptAssistantChat.h"

#include "ai/AIFeature.h"
#include "ai/AIModelResolver.h"
#include "ai/LanguageModelClient.h"
#include "base/Detached.h"
#include "base/PrefersFrench.h"

namespace tirn {

PromptAssistantChat::PromptAssistantChat(LanguageModelClient& client, QString promptName, QString currentPrompt,
                                         QObject* parent)
    : QObject(parent), m_client(client), m_promptName(std::move(promptName)), m_currentPrompt(std::move(currentPrompt))
{
}

bool PromptAssistantChat::isImproveVariant(const QString& currentPrompt)
{
    // Blanks alone count as no prompt: a prompt of two spaces and a line break selects the create
    // variant.
    return !currentPrompt.trimmed().isEmpty();
}

QString PromptAssistantChat::greetingText(bool french)
{
    if (french)
        return QStringLiteral(
            "Décrivez la transformation que vous voulez et je vous proposerai un prompt. Par exemple : « rendre le "
            "texte plus formel » ou « résumer en points ». On l'affine ensemble.");
    return QStringLiteral(
        "Describe the transformation you want and I'll draft a prompt for it. For example: \"make it more "
        "formal\" or \"summarize into bullet points\". We'll refine it together.");
}

void PromptAssistantChat::greeting()
{
    // With a bubble already present the greeting is skipped, so a second call, or one after the
    // user has written, adds nothing.
    if (isImproveVariant() || !m_bubbles.isEmpty())
        return;
    m_bubbles.append({false, greetingText(prefersFrench()), std::nullopt});
    Q_EMIT changed();
}

bool PromptAssistantChat::sendMessage(const QString& input)
{
    const QString text = input.trimmed();
    if (text.isEmpty() || m_isSending)
        return false;
    // The error of the previous attempt goes as soon as a new one starts.
    m_errorMessage.reset();
    m_bubbles.append({true, text, std::nullopt});
    // Set before the signal, so that a listener that calls sendMessage again from its slot is
    // refused.
    m_isSending = true;
    Q_EMIT changed();
    // The lambda only hands over the task of a static coroutine, which keeps its own copy of the
    // weak pointer in its frame. It therefore does not depend on the lambda's capture, nor on the
    // chat, to stay alive.
    launchDetached(this, [chat = QPointer<PromptAssistantChat>(this)] { return send(chat); });
    return true;
}

QCoro::Task<> PromptAssistantChat::send(QPointer<PromptAssistantChat> chat)
{
    // The chat may already be gone when the detached work begins.
    if (!chat)
        co_return;
    LanguageModelClient& client = chat->m_client;
    // What the request needs is read from the chat before the await and held in this frame, since
    // the chat may be destroyed while the answer is on its way. The bubble added by sendMessage is
    // already in the list, so the history includes the new message.
    const QList<ChatMessage> messages = AssistantMessage::chatMessages(chat->m_bubbles);
    const QString model = AIModelResolver::model(AIFeature::promptBuilder);
    const AIProvider provider = AIModelResolver::provider(AIFeature::promptBuilder);
    const std::optional<QString> system = chat->systemPrompt();
    QCoro::Task<Expected<QString, Failure>> sending = client.send(messages, model, system, maxTokens, provider);
    const Expected<QString, Failure> reply = co_await sending;
    // The window closed meanwhile: its conversation is gone and the answer with it.
    if (!chat)
        co_return;
    if (reply)
        chat->handleReply(*reply);
    else
        chat->handleError(reply.error());
}

QString PromptAssistantChat::systemPrompt() const
{
    return systemPrompt(m_promptName, m_currentPrompt, prefersFrench());
}

// Builds the text from a part for the variant, a part common to both, and a language part for
// French. The prompt's name and content appear only in the improve variant, inserted just as they
// were given.
QString PromptAssistantChat::systemPrompt(const QString& promptName, const QString& currentPrompt, bool french)
{
    QString prompt;
    if (isImproveVariant(currentPrompt)) {
        prompt = QStringLiteral(
            "You are a prompt-engineering assistant inside Tirn, a dictation app. The user dictates speech; a rewrite "
            "model "
            "transforms the raw transcript according to a user-defined prompt. You help the user improve that prompt "
            "iteratively.\n\nThe prompt being improved is named \"");
        prompt += promptName;
        prompt += QStringLiteral("\":\n<current_prompt>\n");
        prompt += currentPrompt;
        prompt += QStringLiteral("\n</current_prompt>\n\nOn EVERY reply: discuss briefly (1-3 sentences), then include "
                                 "your best complete revised "
                                 "prompt wrapped EXACTLY in <prompt> and </prompt> tags. The revised prompt must be "
                                 "standalone (it fully replaces "
                                 "the current one).");
    } else {
        prompt = QStringLiteral(
            "You are a prompt-engineering assistant inside Tirn, a dictation app. The user dictates speech; a rewrite "
            "model "
            "then transforms the raw transcript according to a user-defined prompt. Help the user CREATE such a "
            "transformation prompt FROM SCRATCH, based on what they describe.\n\nOn EVERY reply: discuss briefly (1-3 "
            "sentences), then include your best complete prompt wrapped EXACTLY in <prompt> and </prompt> tags. The "
            "prompt "
            "must be standalone — it is applied as-is before the text to transform.");
    }
    // Added to both variants: the drafted prompt will steer a different model, whose answer is
    // pasted as it is, so the demand for bare text has to be written into the draft itself.
    prompt += QStringLiteral("\n\nCRITICAL: the <prompt> you produce MUST explicitly instruct the rewrite model to "
                             "output ONLY the transformed "
                             "text — with NO preamble, NO explanation, NO \"here are the changes I made\", NO "
                             "surrounding quotes or labels. Just "
                             "the clean resulting text, ready to paste.");
    if (french)
        prompt +=
            QStringLiteral("\n\nWrite your conversational replies AND the <prompt> content in natural Canadian French, "
                           "unless the user explicitly asks for another language.");
    return prompt;
}

AssistantReply PromptAssistantChat::parseReply(const QString& reply, bool french)
{
    // The tag name must match the <prompt> tags that systemPrompt asks the model to use.
    return AssistantReply::parse(reply, QStringLiteral("prompt"),
                                 french ? QStringLiteral("Voici ma proposition :")
                                        : QStringLiteral("Here is my proposal:"));
}

void PromptAssistantChat::handleReply(const QString& reply)
{
    const AssistantReply parsed = parseReply(reply, prefersFrench());
    m_bubbles.append({false, parsed.text, parsed.proposal});
    // A reply that only discusses leaves the earlier proposal in place, so the latest one can be
    // older than the last bubble.
    if (parsed.proposal)
        m_latestProposal = parsed.proposal;
    // Cleared once the bubble and the proposal are stored and before the signal, so that listeners
    // see the finished state and can send again at once.
    m_isSending = false;
    Q_EMIT changed();
}

void PromptAssistantChat::handleError(const Failure& error)
{
    // No bubble is added or taken away: the user's message stays in the conversation, and clearing
    // the flag below lets a new one be sent.
    m_errorMessage = error.localizedDescription();
    m_isSending = false;
    Q_EMIT changed();
}

} // namespace tirn
