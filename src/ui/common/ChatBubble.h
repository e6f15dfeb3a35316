#pragma once

#include <QFrame>

class QVBoxLayout;

namespace tirn {

class RichTextBlock;

// One message of a chat with a language model: its Markdown rendered as styled, selectable
// text, and below it whatever the screen adds (a proposal card). The user's messages sit on
// the right in the accent colour, the model's on the left.
class ChatBubble : public QFrame {
    Q_OBJECT
public:
    ChatBubble(bool fromUser, const QString& markdown, QWidget* parent = nullptr);

    bool isFromUser() const { return m_fromUser; }
    const QString& text() const { return m_markdown; }
    // Null when the message has no text.
    RichTextBlock* textBlock() const { return m_text; }
    // Puts a widget under the text; the bubble takes it.
    void addAttachment(QWidget* widget);

private:
    bool m_fromUser;
    QString m_markdown;
    QVBoxLayout* m_layout = nullptr;
    RichTextBlock* m_text = nullptr;
};

} // namespace tirn
