#include "ui/common/MenuButton.h"

#include <QStyle>

namespace tirn {

MenuButton::MenuButton(QWidget* parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

int MenuButton::arrowRoom() const
{
    // As much on the left as the arrow takes on the right, so the text stays centred.
    return 2 * style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this);
}

QSize MenuButton::sizeHint() const
{
    return QToolButton::sizeHint() + QSize(arrowRoom(), 0);
}

QSize MenuButton::minimumSizeHint() const
{
    return QToolButton::minimumSizeHint() + QSize(arrowRoom(), 0);
}

} // namespace tirn
