#include "ui/consent/ConsentDialog.h"

#include "ui/common/AccessibleAnnouncer.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace tirn {

ConsentDialog::ConsentDialog(const ConsentQuestion& question, QWidget* parent) : QMessageBox(parent)
{
    setIcon(QMessageBox::NoIcon);
    setTextFormat(Qt::PlainText);
    // The question stands out above its explanation, which reads as a paragraph rather than
    // a narrow column. The labels are the message box's own, found by their names, once texts
    // made them.
    setText(question.messageText);
    setInformativeText(question.informativeText);
    if (auto* message = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = message->font();
        bold.setBold(true);
        message->setFont(bold);
    }
    if (auto* informative = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setMinimumWidth(informativeTextWidth);
    setButtons(question.buttons);
    connect(this, &QMessageBox::buttonClicked, this, [this](QAbstractButton* clicked) {
        for (qsizetype i = 0; i < m_buttons.size(); ++i)
            if (m_buttons[i] == clicked)
                m_answer = int(i);
    });
    m_announcer = new AccessibleAnnouncer(this);
    // The user is usually typing in another program when a dictation needs the question: it
    // comes up above that program without taking its keyboard focus. Not modal, because the
    // platform activates every modal window it shows; the asking request waits all the same.
    setWindowModality(Qt::NonModal);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // With no tray icon, closing the last window quits; answering a question must not.
    setAttribute(Qt::WA_QuitOnClose, false);
}

void ConsentDialog::setQuestion(const ConsentQuestion& question)
{
    setText(question.messageText);
    setInformativeText(question.informativeText);
    QStringList labels;
    for (const QPushButton* button : m_buttons)
        labels << button->text();
    if (labels != question.buttons)
        setButtons(question.buttons);
}

void ConsentDialog::setButtons(const QStringList& labels)
{
    for (QPushButton* old : std::as_const(m_buttons)) {
        removeButton(old);
        old->deleteLater();
    }
    m_buttons.clear();
    for (qsizetype i = 0; i < labels.size(); ++i) {
        // Only the first button means yes: every other one, like Escape, declines.
        QPushButton* button = addButton(labels[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        button->setEnabled(false);
        m_buttons.append(button);
    }
    // The safe answer is the default: Return or space on the question declines, and only a
    // click (or a key on "Autoriser" once the user has moved to it) grants.
    if (QPushButton* safe = safeButton()) {
        setDefaultButton(safe);
        setEscapeButton(safe);
    }
}

void ConsentDialog::present()
{
    m_answer = -1;
    for (QPushButton* button : std::as_const(m_buttons))
        button->setEnabled(false);
    show();
    raise();
    const int showing = ++m_showing;
    QTimer::singleShot(armingDelay, this, [this, showing] {
        if (showing == m_showing && isVisible())
            arm();
    });
    // Said where the user is: the window comes up without the focus, where a reader would not
    // read it by itself.
    const QString names = [this] {
        QStringList labels;
        for (const QPushButton* button : std::as_const(m_buttons))
            labels << button->text();
        return labels.join(QStringLiteral(" ou "));
    }();
    m_announcer->announce(QStringLiteral("%1 %2 %3").arg(text(), informativeText(), names));
}

void ConsentDialog::arm()
{
    for (QPushButton* button : std::as_const(m_buttons))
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

} // namespace tirn
