/*
 * Runs a chat dialog on top of a chat object that holds the messages, the sending state and any
 * error. User actions go into that object, and its change signal brings everything back through
 * refresh(), which appends the missing bubbles and sets the apply bar, the error line and the send
 * button. Applying passes the latest proposal to the callback, then closes. Every close through
 * done() destroys the chat and nulls the pointer, so the methods that use it check for null first.
 */
#include "ui/prompts/PromptAssistantView.h"

#include "ai/PromptAssistantChat.h"
#include "ui/common/ChatBubble.h"
#include "ui/common/ChatInputField.h"
#include "ui/common/ChatTranscriptView.h"
#include "ui/common/Divider.h"
#include "ui/common/OpeningFocus.h"
#include "ui/common/ProposalCard.h"
#include "ui/common/SymbolIcons.h"
#include "ui/prompts/CurrentPromptBlock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tirn {

PromptAssistantView::PromptAssistantView(const QString& promptName, const QString& currentPrompt,
                                         std::function<void(const QString&)> onApply, LanguageModelClient& client,
                                         QWidget* parent)
    : QDialog(parent),
      m_onApply(std::move(onApply)),
      m_baseline(currentPrompt),
      m_chat(new PromptAssistantChat(client, promptName, currentPrompt, this))
{
    setObjectName(QStringLiteral("promptAssistant"));
    // The chat decides which variant this is. It changes the title and whether the current prompt
    // heads the transcript; the rest of the window is the same.
    const bool improve = m_chat->isImproveVariant();
    const QString title = improve ? tr("Améliorer le prompt avec l'IA") : tr("Créer un prompt avec l'IA");
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(520, 520);
    resize(560, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    auto* icon = new QLabel(this);
    icon->setPixmap(SymbolIcons::glyph(QStringLiteral("wand.and.stars"), palette().color(QPalette::WindowText), 16,
                                       devicePixelRatioF()));
    header->addWidget(icon);
    m_title = new QLabel(title, this);
    QFont headline = m_title->font();
    headline.setWeight(QFont::DemiBold);
    m_title->setFont(headline);
    header->addWidget(m_title);
    header->addStretch(1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("promptAssistantClose"));
    m_close->setAutoRaise(true);
    m_close->setToolTip(tr("Fermer"));
    m_close->setIcon(QIcon(SymbolIcons::glyph(QStringLiteral("xmark.circle.fill"),
                                              palette().color(QPalette::PlaceholderText), 16, devicePixelRatioF())));
    m_close->setIconSize(QSize(16, 16));
    header->addWidget(m_close);
    layout->addLayout(header);
    layout->addWidget(horizontalDivider(this));

    m_transcript = new ChatTranscriptView(QString(), tr("Réflexion…"), this);
    if (improve) {
        m_current = new CurrentPromptBlock(promptName, currentPrompt);
        m_transcript->setHeader(m_current);
    }
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("promptAssistantError"));
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    // Hidden until refresh() finds an error, so an empty line takes no room under the bubbles.
    m_error->hide();
    m_transcript->setFooter(m_error);
    layout->addWidget(m_transcript, 1);

    m_applyBar = new QWidget(this);
    m_applyBar->setObjectName(QStringLiteral("promptAssistantApplyBar"));
    m_applyBar->setAttribute(Qt::WA_StyledBackground);
    m_applyBar->setStyleSheet(QStringLiteral("#promptAssistantApplyBar { background: rgba(52, 199, 89, 20); }"));
    auto* barColumn = new QVBoxLayout(m_applyBar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    barColumn->addWidget(horizontalDivider(m_applyBar));
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    m_apply = new QPushButton(tr("Utiliser ce prompt"), m_applyBar);
    m_apply->setObjectName(QStringLiteral("promptAssistantApply"));
    // Keeps Return from pressing this button, which would apply the proposal and close the window
    // while the user is typing a message.
    m_apply->setAutoDefault(false);
    m_apply->setMinimumHeight(34);
    m_apply->setIcon(QIcon(SymbolIcons::glyph(QStringLiteral("checkmark.circle.fill"),
                                              palette().color(QPalette::HighlightedText), 16, devicePixelRatioF())));
    QFont strong = m_apply->font();
    strong.setWeight(QFont::DemiBold);
    m_apply->setFont(strong);
    m_apply->setStyleSheet(
        QStringLiteral("QPushButton { background: palette(highlight); color: palette(highlighted-text); "
                       "border-radius: 6px; padding: 4px 10px; }"));
    bar->addWidget(m_apply);
    barColumn->addLayout(bar);
    // Shown by refresh() as soon as the chat has a proposal to apply.
    m_applyBar->hide();
    layout->addWidget(m_applyBar);

    auto* inputBar = new QWidget(this);
    inputBar->setBackgroundRole(QPalette::Window);
    auto* inputRow = new QHBoxLayout(inputBar);
    inputRow->setContentsMargins(12, 8, 12, 8);
    inputRow->setSpacing(8);
    m_input = new ChatInputField(inputBar);
    OpeningFocus::install(this, m_input);
    m_input->setObjectName(QStringLiteral("promptAssistantInput"));
    m_input->setPlaceholderText(tr("Que faut-il changer ?"));
    m_input->setAccessibleName(tr("Message à l'assistant"));
    inputRow->addWidget(m_input, 1);
    m_send = new QToolButton(inputBar);
    m_send->setObjectName(QStringLiteral("promptAssistantSend"));
    m_send->setAutoRaise(true);
    m_send->setIcon(QIcon(SymbolIcons::glyph(QStringLiteral("arrow.up.circle.fill"),
                                             palette().color(QPalette::Highlight), 24, devicePixelRatioF())));
    m_send->setIconSize(QSize(24, 24));
    m_send->setToolTip(tr("Envoyer"));
    inputRow->addWidget(m_send);
    layout->addWidget(inputBar);

    connect(m_input, &ChatInputField::submitted, this, &PromptAssistantView::sendMessage);
    connect(m_input, &ChatInputField::textChanged, this, &PromptAssistantView::updateSendButton);
    connect(m_send, &QToolButton::clicked, this, &PromptAssistantView::sendMessage);
    connect(m_apply, &QPushButton::clicked, this, &PromptAssistantView::applyProposal);
    // Closing by this button takes the same road as other ways out: reject() ends in done(), where
    // the chat is deleted.
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    connect(m_chat, &PromptAssistantChat::changed, this, &PromptAssistantView::refresh);
    // Brings the bar, the error line and the send button to the chat's starting state before any
    // signal arrives.
    refresh();
}

// A window destroyed without passing through done() still owns the chat as a child object, so it
// is deleted with the window.
PromptAssistantView::~PromptAssistantView() = default;

void PromptAssistantView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Asked on showing, not in the constructor, so a window that is built but never shown does not
    // ask for a greeting. After a close the pointer is null and showing again does nothing more.
    if (m_chat)
        m_chat->greeting();
}

void PromptAssistantView::done(int result)
{
    // The chat goes with the window: a reply on its way finds nothing to join.
    delete std::exchange(m_chat, nullptr);
    QDialog::done(result);
}

void PromptAssistantView::sendMessage()
{
    // Return reaches this even while the send button is disabled, so the chat's answer decides.
    // The field is cleared only if the message was taken; otherwise the typed text stays.
    if (m_chat && m_chat->sendMessage(m_input->text()))
        m_input->clear();
}

void PromptAssistantView::applyProposal()
{
    if (!m_chat || !m_chat->latestProposal())
        return;
    // A copy, because the callback runs next and accept() then deletes the chat the text came
    // from.
    const QString proposal = *m_chat->latestProposal();
    if (m_onApply)
        m_onApply(proposal);
    // Ends in done(), which deletes the chat: nothing after this line may use it.
    accept();
}

void PromptAssistantView::refresh()
{
    if (!m_chat)
        return;
    // The chat only grows: new messages are added at its end.
    const QList<AssistantMessage>& bubbles = m_chat->bubbles();
    // Starts at the number of bubbles already shown: with 2 in the transcript and 4 in the chat,
    // messages 2 and 3 are added. A signal that brings no new message adds nothing, and existing
    // bubbles are never rewritten.
    for (qsizetype i = m_transcript->bubbles().size(); i < bubbles.size(); ++i) {
        const AssistantMessage& message = bubbles[i];
        ChatBubble* bubble = m_transcript->addBubble(message.fromUser, message.text);
        ProposalCard* card = nullptr;
        if (message.proposal) {
            card = new ProposalCard(tr("Prompt proposé"));
            // Always against the prompt as it was on opening, never an earlier proposal.
            card->setTexts(*message.proposal, m_baseline);
            bubble->addAttachment(card);
        }
        // Appended even when null, so that a card's index stays the index of its bubble.
        m_cards.append(card);
    }
    // These follow the chat's state on each signal, whether or not a message was added. The bar
    // looks at the whole chat: a later reply without a proposal does not hide it as long as the
    // chat still reports one.
    m_applyBar->setVisible(m_chat->latestProposal().has_value());
    m_transcript->setThinking(m_chat->isSending());
    m_error->setText(m_chat->errorMessage().value_or(QString()));
    m_error->setVisible(m_chat->errorMessage().has_value());
    updateSendButton();
}

void PromptAssistantView::updateSendButton()
{
    // Depends on both the field and the chat, hence the calls from the text's change signal and
    // from refresh(). Once the chat is gone the button stays disabled.
    m_send->setEnabled(m_chat && !m_chat->isSending() && !ChatInputField::isBlankForSend(m_input->text()));
}

} // namespace tirn
