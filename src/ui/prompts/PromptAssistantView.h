#pragma once

#include <QDialog>
#include <QList>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace tirn {

class ChatInputField;
class ChatTranscriptView;
class LanguageModelClient;
class CurrentPromptBlock;
class PromptAssistantChat;
class ProposalCard;

// The prompt assistant: a chat in which the model drafts a new prompt, or revises the one
// given, and each reply's proposal shows as a card against the prompt as it was when the
// window opened. "Utiliser ce prompt" hands the latest proposal to `onApply` and closes. The
// conversation is the window's own: closing it forgets the chat, and an answer still on its
// way is dropped.
class PromptAssistantView : public QDialog {
    Q_OBJECT
public:
    PromptAssistantView(const QString& promptName, const QString& currentPrompt,
                        std::function<void(const QString&)> onApply, LanguageModelClient& client,
                        QWidget* parent = nullptr);
    ~PromptAssistantView() override;

    // The send button and the field's Return.
    void sendMessage();
    // "Utiliser ce prompt".
    void applyProposal();

    // Null once the window has closed.
    PromptAssistantChat* chat() const { return m_chat; }
    ChatTranscriptView* transcript() const { return m_transcript; }
    // Null in the create variant.
    CurrentPromptBlock* currentPromptBlock() const { return m_current; }
    // The cards, one per bubble (null where the bubble has no proposal).
    const QList<ProposalCard*>& cards() const { return m_cards; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* errorLabel() const { return m_error; }
    QWidget* applyBar() const { return m_applyBar; }
    QPushButton* applyButton() const { return m_apply; }
    QToolButton* closeButton() const { return m_close; }
    ChatInputField* inputField() const { return m_input; }
    QToolButton* sendButton() const { return m_send; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void updateSendButton();

    std::function<void(const QString&)> m_onApply;
    QString m_baseline;
    PromptAssistantChat* m_chat = nullptr;
    QList<ProposalCard*> m_cards;
    QLabel* m_title = nullptr;
    QToolButton* m_close = nullptr;
    ChatTranscriptView* m_transcript = nullptr;
    CurrentPromptBlock* m_current = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_applyBar = nullptr;
    QPushButton* m_apply = nullptr;
    ChatInputField* m_input = nullptr;
    QToolButton* m_send = nullptr;
};

} // namespace tirn
