/*
 * Builds a rounded frame whose fill depends on the sender, with the rendered message first in a
 * vertical layout. Attachments go into the same layout, so they appear in the order added.
 */
#include "ui/common/ChatBubble.h"

#include "ui/common/RichTextBlock.h"

#include <QVBoxLayout>

namespace tirn {

ChatBubble::ChatBubble(bool fromUser, const QString& markdown, QWidget* parent)
    : QFrame(parent), m_fromUser(fromUser), m_markdown(markdown)
{
    setObjectName(QStringLiteral("chatBubble"));
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlphaF(0.18f);
    if (!fromUser)
        fill = palette().color(QPalette::Base);
    // The selector names this object, so the background and radius do not spread to the text block
    // or the attachments inside.
    setStyleSheet(QStringLiteral("#chatBubble { background: rgba(%1, %2, %3, %4); border-radius: 10px; }")
                      .arg(fill.red())
                      .arg(fill.green())
                      .arg(fill.blue())
                      .arg(fill.alpha()));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(10, 10, 10, 10);
    m_layout->setSpacing(8);
    if (!markdown.isEmpty()) {
        m_text = new RichTextBlock(this);
        m_text->setObjectName(QStringLiteral("chatBubbleText"));
        m_text->setMarkdownText(markdown);
        m_layout->addWidget(m_text);
    }
}

void ChatBubble::addAttachment(QWidget* widget)
{
    // From here the bubble owns the widget and deletes it with itself.
    widget->setParent(this);
    m_layout->addWidget(widget);
}

} // namespace tirn
