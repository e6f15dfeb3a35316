#pragma once

#include "ai/NoteAssistantConversation.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <memory>

class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QToolButton;

namespace tirn {

class ChatTranscriptView;
class ModelContext;
class Note;
class NoteAIRequests;
class ProposalCard;

// "Assistant IA": a chat over one note. Each reply proposes a whole new version of the note,
// shown as a card with its changes against the note as it is now; one button applies the
// latest proposal, after a confirmation when the note may have changed since it was written.
// The conversation is the note's own record: this window shows it and the requests object
// writes it, so a reply that comes after the window closed is kept all the same.
class NoteAssistantPanel : public QDialog {
    Q_OBJECT
public:
    NoteAssistantPanel(std::shared_ptr<Note> note, NoteAIRequests& ai, ModelContext& context,
                       QWidget* parent = nullptr);

    // The send button and the field's Return.
    void sendMessage();
    // The apply button.
    void applyProposal();
    // Shows the note's record and its request's state again.
    void refresh();

    QLineEdit* inputField() const { return m_input; }
    QToolButton* sendButton() const { return m_send; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* closeButton() const { return m_close; }
    QLabel* errorLabel() const { return m_error; }
    ChatTranscriptView* transcript() const { return m_transcript; }
    // The cards, one per bubble (null where the bubble has no proposal).
    const QList<ProposalCard*>& cards() const { return m_cards; }
    // The apply confirmation while it is open.
    QMessageBox* confirmation() const { return m_confirmation; }

private:
    void updateSendButton();

    std::shared_ptr<Note> m_note;
    NoteAIRequests& m_ai;
    QList<NoteAssistantConversation::Message> m_shown;
    QList<ProposalCard*> m_cards;
    ChatTranscriptView* m_transcript = nullptr;
    QLineEdit* m_input = nullptr;
    QToolButton* m_send = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_error = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace tirn
