/*
 * Moves the keyboard focus to an input by watching for a widget's show event. `install` leaves a
 * filter on a panel for every showing, while `give` acts at once on a visible input or else waits
 * for its next showing, after which the filter removes itself. Each filter is a child of its input
 * and is destroyed with it.
 */
#include "ui/common/OpeningFocus.h"

#include <QEvent>
#include <QLineEdit>
#include <QWidget>

#include <utility>

namespace tirn {

namespace {

void focusInput(QWidget* input, bool selectText)
{
    input->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(input); line && selectText)
        line->selectAll();
}

} // namespace

OpeningFocus::OpeningFocus(QWidget* input, bool once, std::function<void()> then)
    : QObject(input), m_input(input), m_once(once), m_then(std::move(then))
{
}

void OpeningFocus::install(QWidget* panel, QWidget* input)
{
    if (!panel || !input)
        return;
    panel->installEventFilter(new OpeningFocus(input, false));
    if (panel->isVisible())
        focusInput(input, false);
}

void OpeningFocus::give(QWidget* input, std::function<void()> then)
{
    if (!input)
        return;
    if (input->isVisible()) {
        focusInput(input, true);
        if (then)
            then();
        return;
    }
    input->installEventFilter(new OpeningFocus(input, true, std::move(then)));
}

bool OpeningFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        focusInput(m_input, m_once);
        if (m_once) {
            // Emptied before it is called, so a show event raised from inside it cannot run it
            // twice.
            if (m_then)
                std::exchange(m_then, {})();
            watched->removeEventFilter(this);
            deleteLater();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tirn
