#pragma once

#include <QList>
#include <QScrollArea>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tirn {

class ChatBubble;

// The scrolling conversation of an assistant window: a hint while it is empty (none for an
// empty text), the bubbles in order, and a "thinking" row while a request runs. Adding a
// bubble scrolls to it.
class ChatTranscriptView : public QScrollArea {
    Q_OBJECT
public:
    ChatTranscriptView(const QString& emptyText, const QString& thinkingText, QWidget* parent = nullptr);

    ChatBubble* addBubble(bool fromUser, const QString& markdown);
    // Shown above the bubbles and below the thinking row; the view takes them.
    void setHeader(QWidget* widget);
    void setFooter(QWidget* widget);
    // Removes the bubbles from `count` on.
    void truncate(qsizetype count);
    const QList<ChatBubble*>& bubbles() const { return m_bubbles; }
    void setThinking(bool thinking);
    bool isThinking() const;
    QLabel* emptyLabel() const { return m_empty; }

private:
    void scrollToEnd();

    QVBoxLayout* m_column = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_thinking = nullptr;
    QList<ChatBubble*> m_bubbles;
    QList<QWidget*> m_rows;
};

} // namespace tirn
