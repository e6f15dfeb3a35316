/*
 * A label that enlarges the font it starts with, 10 points becoming 17, and makes it demi-bold.
 */
#include "ui/shell/PageTitle.h"

namespace tirn {

PageTitle::PageTitle(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setObjectName(QStringLiteral("pageTitle"));
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 1.7);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

} // namespace tirn
