#pragma once

#include "ai/NoteAssistantConversation.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

class DictationController;
class ModelContext;
class Note;
class NoteRuns;
class SecretsVault;

// The language-model work on notes: the rewrite of a selected excerpt and the note
// assistant's conversation. It outlives the notes page and the assistant window, so a reply
// that comes after they closed still reaches its note, found again by id (a deleted note is
// never brought back). The excerpt's flag and messages go through `runs`, which owns the
// per-note state the editor shows. Main thread; the requests reach the vendors (network,
// keyring over D-Bus) and every change is saved through the main context (disk).
class NoteAIRequests : public QObject {
    Q_OBJECT
public:
    struct AssistantState {
        bool isSending = false;
        std::optional<QString> errorMessage;
    };

    NoteAIRequests(DictationController& controller, ModelContext& context, NoteRuns& runs, QObject* parent = nullptr);

    SecretsVault& vault();
    NoteRuns& runs() { return m_runs; }

    // Rewrites note[location, location + length) (QString positions) following the
    // instruction, with the whole note as context. The reply replaces the excerpt only when
    // the excerpt is still in place, keeping the note before and after for the undo.
    QCoro::Task<> transformSelection(QUuid noteID, qsizetype location, qsizetype length, QString instruction);

    AssistantState assistantState(const QUuid& noteID) const;
    // The stored conversation of the note; empty when it has none or it does not read.
    static NoteAssistantConversation conversation(const Note& note);
    // Adds the user's message to the conversation and asks the model in the background.
    // False, and nothing done, for a blank message or while the note's request runs.
    bool sendAssistantMessage(const QUuid& noteID, const QString& input);
    // Whether applying the latest proposal could overwrite changes made after it was written.
    static bool applyNeedsConfirmation(const Note& note);
    // The note takes `proposal` when it is still the latest one, keeping the old content for
    // the undo; the conversation forgets the proposal. False when nothing was applied.
    bool applyProposal(const QUuid& noteID, const QString& proposal);

    static QString staleMessage();
    static QString emptyReplyMessage();

Q_SIGNALS:
    // The note's conversation, or the state of its request, changed.
    void assistantChanged(const QUuid& noteID);

private:
    QCoro::Task<> askAssistant(QUuid noteID, QList<ChatMessage> history, QString noteContent);
    void persist(Note& note, const NoteAssistantConversation& conversation);

    DictationController& m_controller;
    ModelContext& m_context;
    NoteRuns& m_runs;
    QHash<QUuid, AssistantState> m_assistant;
};

} // namespace tirn
