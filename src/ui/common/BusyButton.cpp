#include "ui/common/BusyButton.h"

namespace tirn {

BusyButton::BusyButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
}

void BusyButton::setBusy(bool busy)
{
    m_holdingFocus = busy && window()->focusWidget() == this;
    setEnabled(!busy);
    m_holdingFocus = false;
}

bool BusyButton::focusNextPrevChild(bool next)
{
    // Telling Qt the focus moved on leaves it on the button.
    if (m_holdingFocus)
        return true;
    return QPushButton::focusNextPrevChild(next);
}

} // namespace tirn
