/*
 * Holds keys back from a question until 500 ms after it was first both painted and in the active
 * window. One guard, a child of the question, filters the events of the question and its widgets.
 * Paint and activation events start the clock through onScreenLongEnough, and key events ask the
 * same method whether they may pass.
 */
#include "ui/common/QuestionKeyGuard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace tirn {

namespace {

const char* const kQuestionKeyGuardName = "tirn-question-key-guard";

bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

} // namespace

QuestionKeyGuard::QuestionKeyGuard(QWidget* question) : QObject(question), m_question(question)
{
    setObjectName(QLatin1String(kQuestionKeyGuardName));
}

void QuestionKeyGuard::install(QWidget* question)
{
    if (!question
        || question->findChild<QuestionKeyGuard*>(QLatin1String(kQuestionKeyGuardName), Qt::FindDirectChildrenOnly))
        return;
    auto* guard = new QuestionKeyGuard(question);
    question->installEventFilter(guard);
    // A key goes to the focused widget first, so a filter on the question alone would come after a
    // button had acted on it.
    for (QWidget* child : question->findChildren<QWidget*>())
        child->installEventFilter(guard);
}

bool QuestionKeyGuard::takesKeys(const QWidget* question)
{
    auto* guard = question
        ? question->findChild<QuestionKeyGuard*>(QLatin1String(kQuestionKeyGuardName), Qt::FindDirectChildrenOnly)
        : nullptr;
    return guard && guard->onScreenLongEnough();
}

bool QuestionKeyGuard::onScreenLongEnough()
{
    // Started once and never reset: losing the window later does not hold keys back again. The
    // call that starts it reads about 0 ms and returns false; 499 is still too early, 500 passes.
    if (!m_onScreen.isValid()) {
        if (!m_question || !m_painted || !m_question->isActiveWindow())
            return false;
        m_onScreen.start();
    }
    return m_onScreen.elapsed() >= reactionTime.count();
}

bool QuestionKeyGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint:
    case QEvent::WindowActivate:
        if (watched == m_question) {
            // Remembered, because the paint may come before the window is active; the activation
            // event then starts the clock without another paint.
            m_painted = m_painted || event->type() == QEvent::Paint;
            // Starts the reaction time as soon as the question is there to be read.
            (void)onScreenLongEnough();
        }
        break;
    case QEvent::ShortcutOverride:
        // Taken here, a key's shortcut (a button's mnemonic) does not fire: the key comes as a
        // press, which the rule below decides.
        if (!onScreenLongEnough()) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (!onScreenLongEnough() || isArrow(static_cast<QKeyEvent*>(event)->key())) {
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tirn
