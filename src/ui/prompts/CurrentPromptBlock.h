#pragma once

#include <QFrame>

class QLabel;

namespace tirn {

// The prompt being improved, at the top of the assistant's chat: its name over its text, four
// lines of it until a click shows it all (and the next click folds it again). The text stays
// selectable: a click that selects does not fold.
class CurrentPromptBlock : public QFrame {
    Q_OBJECT
public:
    static constexpr int foldedLines = 4;

    CurrentPromptBlock(const QString& promptName, const QString& prompt, QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void toggle();
    QLabel* titleLabel() const { return m_title; }
    QLabel* textLabel() const { return m_text; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();

    bool m_expanded = false;
    QLabel* m_title = nullptr;
    QLabel* m_chevron = nullptr;
    QLabel* m_text = nullptr;
};

} // namespace tirn
