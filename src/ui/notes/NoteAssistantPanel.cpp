/*
 * Runs a chat about one note and applies the versions it proposes. The conversation is read from
 * the note itself; sending and applying go through NoteAIRequests, and the window catches up when
 * assistantChanged or the store's didChange leads to refresh(). That function compares the record
 * with what is on screen and rebuilds only the part that differs. Bubbles, m_shown and m_cards run
 * in parallel, one entry per message, and must keep the same length and order.
 */
#include "ui/notes/NoteAssistantPanel.h"

#include "base/Localization.h"
#include "dictation/NoteAIRequests.h"
#include "model/Note.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "ui/common/ChatBubble.h"
#include "ui/common/ChatInputField.h"
#include "ui/common/ChatTranscriptView.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/common/OpeningFocus.h"
#include "ui/common/ProposalCard.h"
#include "ui/common/SymbolIcons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tirn {

namespace {

QFrame* panelDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// The context is used only to reach its container's signal and is not kept. The refresh near the
// end fills the window with any conversation the note already holds, so every widget it touches
// must be built before it.
NoteAssistantPanel::NoteAssistantPanel(std::shared_ptr<Note> note, NoteAIRequests& ai, ModelContext& context,
                                       QWidget* parent)
    : QDialog(parent), m_note(std::move(note)), m_ai(ai)
{
    setObjectName(QStringLiteral("noteAssistantPanel"));
    setWindowTitle(L("Assistant IA"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(460, 420);
    resize(520, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    auto* icon = new QLabel(this);
    icon->setPixmap(SymbolIcons::glyph(QStringLiteral("sparkles"), QColor(0xaf, 0x52, 0xde), 16, devicePixelRatioF()));
    header->addWidget(icon);
    auto* title = new QLabel(L("Assistant IA"), this);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    m_apply = new QPushButton(L("Appliquer la proposition à la note"), this);
    m_apply->setObjectName(QStringLiteral("assistantApplyButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return in the input
    // field would then press one of them as well as send the message.
    m_apply->setAutoDefault(false);
    m_apply->setStyleSheet(
        QStringLiteral("QPushButton { background: palette(highlight); color: palette(highlighted-text); "
                       "border-radius: 5px; padding: 4px 10px; }"));
    header->addWidget(m_apply);
    m_close = new QPushButton(L("Fermer"), this);
    m_close->setObjectName(QStringLiteral("assistantCloseButton"));
    m_close->setAutoDefault(false);
    header->addWidget(m_close);
    layout->addLayout(header);
    layout->addWidget(panelDivider(this));

    m_transcript = new ChatTranscriptView(L("Demande une réécriture, un résumé, une structure… L'assistant propose à "
                                            "chaque réponse une version complète de la "
                                            "note, applicable d'un clic."),
                                          L("L'assistant réfléchit…"), this);
    layout->addWidget(m_transcript, 1);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("assistantError"));
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    m_error->setContentsMargins(12, 0, 12, 0);
    m_error->hide();
    layout->addWidget(m_error);
    layout->addWidget(panelDivider(this));

    auto* inputRow = new QHBoxLayout;
    inputRow->setContentsMargins(12, 12, 12, 12);
    inputRow->setSpacing(8);
    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("assistantInput"));
    m_input->setPlaceholderText(L("Ex. « Résume en 3 points », « ton plus formel »…"));
    m_input->setAccessibleName(L("Message à l'assistant"));
    inputRow->addWidget(m_input, 1);
    m_send = new QToolButton(this);
    m_send->setObjectName(QStringLiteral("assistantSendButton"));
    m_send->setAutoRaise(true);
    m_send->setIcon(QIcon(SymbolIcons::glyph(QStringLiteral("arrow.up.circle.fill"),
                                             palette().color(QPalette::Highlight), 22, devicePixelRatioF())));
    m_send->setIconSize(QSize(22, 22));
    m_send->setToolTip(L("Envoyer"));
    inputRow->addWidget(m_send);
    layout->addLayout(inputRow);

    connect(m_input, &QLineEdit::returnPressed, this, &NoteAssistantPanel::sendMessage);
    connect(m_input, &QLineEdit::textChanged, this, &NoteAssistantPanel::updateSendButton);
    connect(m_send, &QToolButton::clicked, this, &NoteAssistantPanel::sendMessage);
    connect(m_apply, &QPushButton::clicked, this, &NoteAssistantPanel::applyProposal);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // The signal carries the id of the note concerned; changes for other notes are ignored.
    connect(&m_ai, &NoteAIRequests::assistantChanged, this, [this](const QUuid& id) {
        if (id == m_note->id)
            refresh();
    });
    // The cards compare with the note as it is now.
    connect(&context.container(), &ModelContainer::didChange, this, [this] { refresh(); });
    refresh();
    // The request is typed as soon as the panel opens.
    OpeningFocus::install(this, m_input);
}

// The field is emptied only if the request was accepted, so refused text stays there to be sent
// again. Return arrives here even while the send button is disabled, so the result of
// sendAssistantMessage() decides, not the button's state. Clearing the field also updates the
// button through textChanged.
void NoteAssistantPanel::sendMessage()
{
    if (m_ai.sendAssistantMessage(m_note->id, m_input->text()))
        m_input->clear();
}

// Reads the record from the note again instead of relying on what the window last showed. Nothing
// happens without a proposal or while a confirmation is already open. Otherwise the proposal is
// applied at once, or after a question when NoteAIRequests asks for one.
void NoteAssistantPanel::applyProposal()
{
    const NoteAssistantConversation record = NoteAIRequests::conversation(*m_note);
    if (!record.latestProposal || m_confirmation)
        return;
    // A copy, because the answer to the question may come after the record has changed; the
    // handler then still holds the exact text the user was asked about.
    const QString proposal = *record.latestProposal;
    if (!NoteAIRequests::applyNeedsConfirmation(*m_note)) {
        m_ai.applyProposal(m_note->id, proposal);
        return;
    }
    // Applying replaces the user's own changes: Return keeps them, as Escape does.
    // Checked again on the answer: only the proposal the user was asked about is applied,
    // and only while it is still the latest one.
    QPointer<NoteAssistantPanel> self(this);
    m_confirmation = DestructiveConfirmation::open(
        this, L("La note a changé depuis cette proposition"),
        L("Tu as modifié la note après que l'IA a écrit cette version. L'appliquer remplacerait tout, y compris tes "
          "changements. Tu pourras revenir en arrière avec « Annuler l'IA »."),
        L("Appliquer quand même"), [self, proposal] {
            // The pointer is null if the panel was deleted before the answer came.
            if (self)
                self->m_ai.applyProposal(self->m_note->id, proposal);
        });
}

// Finds how many leading messages are unchanged, cuts everything after them and adds the rest
// anew. With A, B shown and A, B, C in the record, two are kept and only C is added. With A, B, C
// shown and A, D in the record, one is kept, B and C go and D is added.
void NoteAssistantPanel::refresh()
{
    const NoteAssistantConversation record = NoteAIRequests::conversation(*m_note);
    qsizetype same = 0;
    while (same < m_shown.size() && same < record.messages.size() && m_shown[same] == record.messages[same])
        ++same;
    m_transcript->truncate(same);
    // The cards of the removed bubbles leave m_cards too, so the loop that sets the texts below
    // does not reach them.
    m_shown = m_shown.mid(0, same);
    m_cards = m_cards.mid(0, same);
    for (qsizetype i = same; i < record.messages.size(); ++i) {
        const NoteAssistantConversation::Message& message = record.messages[i];
        ChatBubble* bubble = m_transcript->addBubble(message.fromUser, message.text);
        ProposalCard* card = nullptr;
        if (message.proposal) {
            card = new ProposalCard(L("Note proposée"));
            bubble->addAttachment(card);
        }
        m_shown.append(message);
        // A null entry is appended for a message without a proposal, which keeps the card indexes
        // equal to the message indexes.
        m_cards.append(card);
    }
    // Kept cards are updated as well as new ones, because the note's content may have changed
    // while the messages did not. A card exists only where the message has a proposal, so the
    // proposal can be dereferenced.
    for (qsizetype i = 0; i < m_cards.size(); ++i)
        if (m_cards[i])
            m_cards[i]->setTexts(*m_shown[i].proposal, m_note->content);

    const bool applicable = record.latestProposal.has_value();
    // The button goes with the proposal it applied: the keyboard goes back to the request
    // rather than on to "Fermer", which the next Space would press.
    if (!applicable && focusWidget() == m_apply)
        m_input->setFocus(Qt::OtherFocusReason);
    // Comes after the focus check: hiding a focused widget passes its focus on, and the check
    // would no longer find it on m_apply.
    m_apply->setVisible(applicable);
    const NoteAIRequests::AssistantState state = m_ai.assistantState(m_note->id);
    m_transcript->setThinking(state.isSending);
    m_error->setText(state.errorMessage.value_or(QString()));
    m_error->setVisible(state.errorMessage.has_value());
    updateSendButton();
}

// Depends on two things that change separately, the text and the running request, so it is called
// both on each text change and from refresh().
void NoteAssistantPanel::updateSendButton()
{
    m_send->setEnabled(!m_ai.assistantState(m_note->id).isSending && !ChatInputField::isBlankForSend(m_input->text()));
}

} // namespace tirn
