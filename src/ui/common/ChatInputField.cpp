/*
 * Turns a plain text editor into a message field that sets its own height. Text changes and
 * resizes both lead to a recount of the laid-out lines, and Return is turned into a signal before
 * the editor sees it.
 */
#include "ui/common/ChatInputField.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace tirn {

ChatInputField::ChatInputField(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::textChanged, this, &ChatInputField::fitHeight);
    fitHeight();
}

bool ChatInputField::isBlankForSend(QString text)
{
    return text.remove(QLatin1Char(' ')).remove(QLatin1Char('\t')).isEmpty();
}

void ChatInputField::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Shift+Return falls through to the editor, which inserts the line break; the keypad's Enter
    // acts as Return.
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        // Carries no text and is emitted for a blank field too: the receiver reads, checks and
        // clears the field.
        Q_EMIT submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ChatInputField::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void ChatInputField::fitHeight()
{
    int lines = 0;
    // Counts wrapped lines, not paragraphs; a block not laid out yet reports none and counts as
    // one.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    m_lines = std::clamp(lines, 1, maxLines);
    const QMargins margins = contentsMargins();
    const int height = m_lines * fontMetrics().lineSpacing() + int(2 * document()->documentMargin()) + margins.top()
        + margins.bottom() + 2 * frameWidth();
    // A new height brings a resize event back here; an unchanged one ends the round.
    if (height != this->height())
        setFixedHeight(height);
}

} // namespace tirn
