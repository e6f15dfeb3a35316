/*
 * Runs two kinds of model request on a note. transformSelection waits for its reply and puts it
 * straight into the text, while sendAssistantMessage stores the user's message and leaves the
 * waiting to a detached askAssistant. Both mark the note as busy before the request, then check
 * that this object still exists and fetch the note afresh, since either may have gone during the
 * wait. An assistant's proposal is only stored, with the content it was based on, until
 * applyProposal puts it in the note.
 */
#include "dictation/NoteAIRequests.h"

#include "ai/AIFeature.h"
#include "ai/AIModelResolver.h"
#include "ai/LanguageModelClient.h"
#include "ai/NoteTransformPrompt.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Localization.h"
#include "base/PrefersFrench.h"
#include "core/DictionaryInjector.h"
#include "dictation/DictationController.h"
#include "dictation/DictationTextSupport.h"
#include "dictation/NoteRuns.h"
#include "model/Note.h"
#include "model/SyncEditable.h"
#include "model/store/ModelContext.h"

namespace tirn {

NoteAIRequests::NoteAIRequests(DictationController& controller, ModelContext& context, NoteRuns& runs, QObject* parent)
    : QObject(parent), m_controller(controller), m_context(context), m_runs(runs)
{
}

SecretsVault& NoteAIRequests::vault()
{
    return m_controller.vault();
}

QString NoteAIRequests::staleMessage()
{
    return L("La note a changé pendant la transformation — réessaie.");
}

QString NoteAIRequests::emptyReplyMessage()
{
    return L("L'IA a renvoyé un texte vide — la note n'a pas changé.");
}

QCoro::Task<> NoteAIRequests::transformSelection(QUuid noteID, qsizetype location, qsizetype length,
                                                 QString instruction)
{
    // One rewrite per note at a time: a second would clear the first one's flag.
    if (m_runs.state(noteID).isTransforming)
        co_return;
    const std::shared_ptr<Note> asked = m_context.fetchByID<Note>(noteID);
    // The range must lie within the content as it is now: with 10 characters, location 8 and
    // length 3 end at 11 and are refused.
    if (!asked || length <= 0 || location < 0 || location + length > asked->content.size())
        co_return;
    m_runs.clearMessage(noteID);
    const QString excerpt = asked->content.mid(location, length);
    if (excerpt.isEmpty())
        co_return;
    // Set before the wait, so that a second call made meanwhile stops at the check at the top.
    m_runs.setTransforming(noteID, true);

    const QString vocabulary =
        DictionaryInjector::llmVocabularyBlock(DictationTextSupport::fetchEntries(m_context), {});
    const std::optional<QString> vocabularyBlock =
        vocabulary.isEmpty() ? std::nullopt : std::optional<QString>(vocabulary);
    AIProvider provider = AIModelResolver::provider(AIFeature::notes);
    QString model = AIModelResolver::model(AIFeature::notes);
    // The override replaces provider and model together, so a model name is not sent to a provider
    // it was not chosen with.
    if (const auto pinned = AIModelResolver::selectionTransformOverride()) {
        provider = pinned->first;
        model = pinned->second;
    }
    const QString system = NoteTransformPrompt::systemText(asked->content, vocabularyBlock);
    const QList<ChatMessage> messages{ChatMessage::user(NoteTransformPrompt::userMessage(instruction, excerpt))};
    const std::optional<QString> systemText = system;
    QCoro::Task<Expected<QString, Failure>> sending =
        m_controller.claude().send(messages, model, systemText, NoteTransformPrompt::maxTokens, provider);
    // Becomes null if this object is destroyed during the wait; no member may be touched after it
    // until that is checked.
    const QPointer<NoteAIRequests> self(this);
    const Expected<QString, Failure> reply = co_await sending;
    if (!self)
        co_return;

    // Cleared ahead of the returns below, so a failed, stale or empty reply does not leave the
    // note marked as being transformed.
    m_runs.setTransforming(noteID, false);
    // Found again: the editor may be gone, and a note deleted meanwhile stays deleted.
    const std::shared_ptr<Note> note = m_context.fetchByID<Note>(noteID);
    if (!note)
        co_return;
    if (!reply) {
        m_runs.showMessage(noteID, reply.error().localizedDescription());
        co_return;
    }
    // The excerpt is looked for at its old position only. Text added after it during the wait does
    // no harm, but one character inserted before it shifts it and normally makes the reply stale.
    const QString current = note->content;
    // Plain equality: a canonically equivalent but different spelling counts as a change.
    if (location + length > current.size() || QStringView(current).mid(location, length) != excerpt) {
        m_runs.showMessage(noteID, staleMessage());
        co_return;
    }
    // A reply with nothing in it would silently erase the excerpt.
    if (reply->trimmed().isEmpty()) {
        m_runs.showMessage(noteID, emptyReplyMessage());
        co_return;
    }
    // Starts from the present content, not from what was sent, so edits made after the excerpt
    // during the wait survive. The reply goes in untrimmed; trimming served only the test for
    // emptiness.
    QString changed = current;
    changed.replace(location, length, *reply);
    note->contentBeforeTransform = current;
    note->contentBeforeTransformDate = Clock::now();
    note->content = changed;
    note->contentAfterTransform = changed;
    markEdited(*note);
    // A failed save stays in the context and goes out with the next one.
    (void)m_context.save();
}

NoteAIRequests::AssistantState NoteAIRequests::assistantState(const QUuid& noteID) const
{
    // For a note without an entry, value gives a default state, idle and without error, and adds
    // nothing to the hash.
    return m_assistant.value(noteID);
}

NoteAssistantConversation NoteAIRequests::conversation(const Note& note)
{
    if (!note.assistantTranscriptJSON)
        return {};
    return NoteAssistantConversation::decode(*note.assistantTranscriptJSON).value_or(NoteAssistantConversation());
}

bool NoteAIRequests::sendAssistantMessage(const QUuid& noteID, const QString& input)
{
    const QString text = input.trimmed();
    if (text.isEmpty() || m_assistant.value(noteID).isSending)
        return false;
    const std::shared_ptr<Note> note = m_context.fetchByID<Note>(noteID);
    if (!note)
        return false;
    NoteAssistantConversation record = conversation(*note);
    record.messages.append({true, text, std::nullopt});
    // Replaces the whole state, which also clears the error of an earlier request.
    m_assistant[noteID] = AssistantState{true, std::nullopt};
    // The user's message is kept before the request leaves.
    persist(*note, record);
    Q_EMIT assistantChanged(noteID);
    // The history already ends with the new message. The content goes along by value and later
    // serves as the baseline of a proposal, whatever happens to the note meanwhile.
    startDetached(askAssistant(noteID, record.chatMessages(), note->content));
    return true;
}

QCoro::Task<> NoteAIRequests::askAssistant(QUuid noteID, QList<ChatMessage> history, QString noteContent)
{
    const QString model = AIModelResolver::model(AIFeature::notes);
    const AIProvider provider = AIModelResolver::provider(AIFeature::notes);
    const std::optional<QString> system = NoteAssistantConversation::systemPrompt(noteContent, prefersFrench());
    QCoro::Task<Expected<QString, Failure>> sending =
        m_controller.claude().send(history, model, system, NoteTransformPrompt::maxTokens, provider);
    const QPointer<NoteAIRequests> self(this);
    const Expected<QString, Failure> reply = co_await sending;
    if (!self)
        co_return;

    // A reference into the hash, which an insertion may invalidate: it is last used before the
    // signal, whose receivers may send another message.
    AssistantState& state = m_assistant[noteID];
    state.isSending = false;
    const std::shared_ptr<Note> note = m_context.fetchByID<Note>(noteID);
    // When the reply succeeded but the note is gone, no error is set; the signal still goes out
    // because the request is over.
    if (!reply || !note) {
        if (!reply)
            state.errorMessage = reply.error().localizedDescription();
        Q_EMIT assistantChanged(noteID);
        co_return;
    }
    const NoteAssistantConversation::Reply parsed = NoteAssistantConversation::parseReply(*reply, prefersFrench());
    // Read again: the conversation may have moved on (an apply) while the request ran.
    NoteAssistantConversation record = conversation(*note);
    record.messages.append({false, parsed.text, parsed.proposal});
    // A reply without a proposal leaves the previous proposal and its baseline in place, so that
    // one can still be applied.
    if (parsed.proposal) {
        record.latestProposal = parsed.proposal;
        // The baseline is the content the model was given, not the present one. If "A" was sent
        // and the note became "AB" during the wait, applyNeedsConfirmation returns true.
        record.proposalBaseline = noteContent;
    }
    persist(*note, record);
    Q_EMIT assistantChanged(noteID);
}

bool NoteAIRequests::applyNeedsConfirmation(const Note& note)
{
    const NoteAssistantConversation record = conversation(note);
    // Without a baseline nothing shows that the note is unchanged, so confirmation is needed.
    return !record.proposalBaseline || *record.proposalBaseline != note.content;
}

bool NoteAIRequests::applyProposal(const QUuid& noteID, const QString& proposal)
{
    const std::shared_ptr<Note> found = m_context.fetchByID<Note>(noteID);
    if (!found)
        return false;
    Note& note = *found;
    NoteAssistantConversation record = conversation(note);
    // An empty latestProposal equals no string, so applying the same proposal twice fails the
    // second time, because the first cleared it. The baseline is not compared here: asking
    // applyNeedsConfirmation beforehand is up to the caller.
    if (record.latestProposal != proposal)
        return false;
    const QString old = note.content;
    note.contentBeforeTransform = old;
    note.contentBeforeTransformDate = Clock::now();
    note.content = proposal;
    note.contentAfterTransform = proposal;
    record.latestProposal.reset();
    record.proposalBaseline.reset();
    record.baseText.reset();
    // Comes after the content fields are set, so that one save carries both the new text and the
    // conversation without its proposal.
    persist(note, record);
    Q_EMIT assistantChanged(note.id);
    return true;
}

void NoteAIRequests::persist(Note& note, const NoteAssistantConversation& record)
{
    note.assistantTranscriptJSON = record.encode();
    // Marked before the save, so that the edit mark is stored with the change it describes.
    markEdited(note);
    // A failed save stays in the context and goes out with the next one.
    (void)m_context.save();
}

} // namespace tirn
