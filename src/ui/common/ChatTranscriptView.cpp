/*
 * Stacks a conversation in one scrolled column: header, empty text, message rows, thinking row,
 * footer, then a stretch. The thinking row stays in the layout even while hidden, and rows and
 * footer are placed relative to it. The bubbles and their rows are kept in two lists that must
 * stay the same length and order, because truncation removes from the end of both.
 */
#include "ui/common/ChatTranscriptView.h"

#include "ui/common/ActivitySpinner.h"
#include "ui/common/ChatBubble.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tirn {

ChatTranscriptView::ChatTranscriptView(const QString& emptyText, const QString& thinkingText, QWidget* parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(12, 12, 12, 12);
    m_column->setSpacing(10);
    m_empty = new QLabel(emptyText, content);
    m_empty->setObjectName(QStringLiteral("chatEmptyText"));
    m_empty->setWordWrap(true);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_empty->setContentsMargins(0, 8, 0, 0);
    m_empty->setVisible(!emptyText.isEmpty());
    m_column->addWidget(m_empty);

    m_thinking = new QWidget(content);
    m_thinking->setObjectName(QStringLiteral("chatThinkingRow"));
    auto* thinking = new QHBoxLayout(m_thinking);
    thinking->setContentsMargins(0, 0, 0, 0);
    thinking->setSpacing(8);
    thinking->addWidget(new ActivitySpinner(14, m_thinking));
    auto* thinkingLabel = new QLabel(thinkingText, m_thinking);
    thinkingLabel->setForegroundRole(QPalette::PlaceholderText);
    thinking->addWidget(thinkingLabel);
    thinking->addStretch(1);
    m_thinking->hide();
    m_column->addWidget(m_thinking);
    // Takes the spare height, so a short conversation stays at the top.
    m_column->addStretch(1);
    // The scroll area now owns the content, and the other methods get it back through widget().
    setWidget(content);
}

ChatBubble* ChatTranscriptView::addBubble(bool fromUser, const QString& markdown)
{
    QWidget* content = widget();
    auto* row = new QWidget(content);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto* bubble = new ChatBubble(fromUser, markdown, row);
    // The 60 pixels go on the side away from the sender's edge: left of a user's bubble, right of
    // the model's. The bubble takes the remaining width.
    if (fromUser)
        line->addSpacing(60);
    line->addWidget(bubble, 1);
    if (!fromUser)
        line->addSpacing(60);
    // Before the thinking row and the final stretch.
    m_column->insertWidget(m_column->indexOf(m_thinking), row);
    m_bubbles.append(bubble);
    m_rows.append(row);
    m_empty->hide();
    scrollToEnd();
    return bubble;
}

void ChatTranscriptView::setHeader(QWidget* header)
{
    header->setParent(widget());
    // Index 0 is above the empty text; a second header would land above the first.
    m_column->insertWidget(0, header);
}

void ChatTranscriptView::setFooter(QWidget* footer)
{
    footer->setParent(widget());
    m_column->insertWidget(m_column->indexOf(m_thinking) + 1, footer);
}

void ChatTranscriptView::truncate(qsizetype count)
{
    // Deleting a row deletes its bubble too, so pointers returned by addBubble for these messages
    // become invalid. With five messages, a count of 3 removes the last two; a count of five or
    // more removes none. The count must not be negative.
    while (m_bubbles.size() > count) {
        m_bubbles.takeLast();
        delete m_rows.takeLast();
    }
    m_empty->setVisible(m_bubbles.isEmpty() && !m_empty->text().isEmpty());
}

void ChatTranscriptView::setThinking(bool thinking)
{
    m_thinking->setVisible(thinking);
    if (thinking)
        scrollToEnd();
}

bool ChatTranscriptView::isThinking() const
{
    // Asks for the row's own hidden state, since isVisible would also be false whenever the window
    // is not shown.
    return !m_thinking->isHidden();
}

void ChatTranscriptView::scrollToEnd()
{
    // Once the layout has placed the new row.
    QTimer::singleShot(0, this, [this] { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); });
}

} // namespace tirn
