#include "ui/common/BusyButton.h"

#include <utility>

namespace tirn {

BusyButton::BusyButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
}

void BusyButton::setBusy(bool busy)
{
    if (busy)
        m_hadFocus = window()->focusWidget() == this;
    m_holdingFocus = busy && m_hadFocus;
    setEnabled(!busy);
    m_holdingFocus = false;
    if (!busy && std::exchange(m_hadFocus, false) && window()->focusWidget() == this && !hasFocus())
        setFocus(Qt::OtherFocusReason);
}

bool BusyButton::focusNextPrevChild(bool next)
{
    // Telling Qt the focus moved on leaves it on the button.
    if (m_holdingFocus)
        return true;
    return QPushButton::focusNextPrevChild(next);
}

} // namespace tirn
