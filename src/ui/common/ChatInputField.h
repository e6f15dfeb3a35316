#pragma once

#include <QPlainTextEdit>

namespace tirn {

// The message field of an assistant window: one line that grows to four as the text wraps or
// takes line breaks (Shift+Return); Return sends.
class ChatInputField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int maxLines = 4;

    explicit ChatInputField(QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    int visibleLines() const { return m_lines; }
    // Nothing to send once spaces and tabs are gone; line breaks still count as text.
    static bool isBlankForSend(QString text);

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();

    int m_lines = 1;
};

} // namespace tirn
