#include "ui/common/OpeningFocus.h"

#include <QEvent>
#include <QLineEdit>
#include <QWidget>

namespace tirn {

namespace {

void focusInput(QWidget* input, bool selectText)
{
    input->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(input); line && selectText)
        line->selectAll();
}

} // namespace

OpeningFocus::OpeningFocus(QWidget* input, bool once) : QObject(input), m_input(input), m_once(once)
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

void OpeningFocus::give(QWidget* input)
{
    if (!input)
        return;
    if (input->isVisible()) {
        focusInput(input, true);
        return;
    }
    input->installEventFilter(new OpeningFocus(input, true));
}

bool OpeningFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        focusInput(m_input, m_once);
        if (m_once) {
            watched->removeEventFilter(this);
            deleteLater();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tirn
