#include "ui/home/RoundedPanel.h"

#include <QPainter>

namespace tirn {

RoundedPanel::RoundedPanel(double radius, QPalette::ColorRole fill, QWidget* parent)
    : QWidget(parent), m_radius(radius), m_fill(fill)
{
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(m_fill));
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

} // namespace tirn
