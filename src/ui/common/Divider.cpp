/*
 * Builds a horizontal separator from a sunken QFrame, owned by the parent given.
 */
#include "ui/common/Divider.h"

#include <QFrame>

namespace tirn {

QFrame* horizontalDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace tirn
