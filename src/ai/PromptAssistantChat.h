#pragma once

#include "ai/AssistantMessage.h"
#include "ai/AssistantReply.h"
#include "base/Failure.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

class LanguageModelClient;

// The prompt assistant's conversation: a chat in which the model drafts a prompt preset from a
// description ("create") or revises the present one ("improve"), each reply carrying a whole
// prompt between <prompt> tags. Nothing of it is stored: it lives as long as its owner (the
// assistant window), and a reply that comes back after it is gone is dropped. Main thread;
// sending reaches the vendor through `client` (network, keyring over D-Bus).
class PromptAssistantChat : public QObject {
    Q_OBJECT
public:
    static constexpr int maxTokens = 2048;

    PromptAssistantChat(LanguageModelClient& client, QString promptName, QString currentPrompt,
                        QObject* parent = nullptr);

    // Improve when the present prompt has anything but blanks in it.
    static bool isImproveVariant(const QString& currentPrompt);
    bool isImproveVariant() const { return isImproveVariant(m_currentPrompt); }
    const QString& promptName() const { return m_promptName; }
    const QString& currentPrompt() const { return m_currentPrompt; }

    // The create variant opens with the model's greeting, once.
    void greeting();
    static QString greetingText(bool french);
    // Adds the user's message and asks the model on the next turn of the event loop. False,
    // and nothing done, for a blank message or while a request runs.
    bool sendMessage(const QString& input);

    QString systemPrompt() const;
    static QString systemPrompt(const QString& promptName, const QString& currentPrompt, bool french);
    static AssistantReply parseReply(const QString& reply, bool french);
    void handleReply(const QString& reply);
    void handleError(const Failure& error);

    const QList<AssistantMessage>& bubbles() const { return m_bubbles; }
    bool isSending() const { return m_isSending; }
    // The most recent proposal; kept for the chat's whole life once there is one.
    const std::optional<QString>& latestProposal() const { return m_latestProposal; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

Q_SIGNALS:
    void changed();

private:
    // Holds the chat weakly: the vendor's answer may come after the window closed.
    static QCoro::Task<> send(QPointer<PromptAssistantChat> chat);

    LanguageModelClient& m_client;
    QString m_promptName;
    QString m_currentPrompt;
    QList<AssistantMessage> m_bubbles;
    bool m_isSending = false;
    std::optional<QString> m_latestProposal;
    std::optional<QString> m_errorMessage;
};

} // namespace tirn
