#include "ui/consent/ConsentDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace tirn {

ConsentDialog::ConsentDialog(const ConsentQuestion& question, QWidget* parent) : QMessageBox(parent)
{
    setIcon(QMessageBox::NoIcon);
    setTextFormat(Qt::PlainText);
    setText(question.messageText);
    setInformativeText(question.informativeText);
    // The question stands out above its explanation, which reads as a paragraph rather than
    // a narrow column. The labels are the message box's own, found by their names.
    if (auto* message = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = message->font();
        bold.setBold(true);
        message->setFont(bold);
    }
    if (auto* informative = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setMinimumWidth(informativeTextWidth);
    for (qsizetype i = 0; i < question.buttons.size(); ++i) {
        // Only the first button means yes: every other one, like Escape, declines.
        QPushButton* button =
            addButton(question.buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        button->setEnabled(false);
        m_buttons.append(button);
    }
    // The safe answer is the default: Return or space on the question declines, and only a
    // click (or a key on "Autoriser" once the user has moved to it) grants.
    if (QPushButton* safe = safeButton()) {
        setDefaultButton(safe);
        setEscapeButton(safe);
    }
    // The user is usually typing in another program when a dictation needs the question: it
    // comes up above that program without taking its keyboard focus. Not modal, because the
    // platform activates every modal window it shows; the asking request waits all the same.
    setWindowModality(Qt::NonModal);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // With no tray icon, closing the last window quits; answering a question must not.
    setAttribute(Qt::WA_QuitOnClose, false);
}

void ConsentDialog::present()
{
    show();
    raise();
    QTimer::singleShot(armingDelay, this, [this] { arm(); });
}

void ConsentDialog::arm()
{
    for (QPushButton* button : m_buttons)
        button->setEnabled(true);
    // Inside the question only: the window itself gets the focus when the user gives it.
    if (QPushButton* safe = safeButton())
        safe->setFocus();
}

QPushButton* ConsentDialog::safeButton() const
{
    return m_buttons.size() > 1 ? m_buttons[1] : nullptr;
}

bool ConsentDialog::isArmed() const
{
    return !m_buttons.isEmpty() && m_buttons.first()->isEnabled();
}

int ConsentDialog::answer() const
{
    const QAbstractButton* clicked = clickedButton();
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i] == clicked)
            return int(i);
    return -1;
}

} // namespace tirn
