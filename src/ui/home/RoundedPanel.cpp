/*
 * Fills a rounded rectangle the size of the widget at each paint, in the palette's current
 * colours, with an outline once setBorder has run.
 */
#include "ui/home/RoundedPanel.h"

#include <QPainter>

namespace tirn {

RoundedPanel::RoundedPanel(double radius, QPalette::ColorRole fill, QWidget* parent)
    : QWidget(parent), m_radius(radius), m_fill(fill)
{
}

void RoundedPanel::setBorder(QPalette::ColorRole role)
{
    m_border = role;
    setContentsMargins(1, 1, 1, 1);
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(palette().color(m_fill));
    if (!m_border) {
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
        return;
    }
    // The border's line runs through the middle of the outermost pixels.
    p.setPen(QPen(palette().color(*m_border), 1));
    // The radius shrinks with the rectangle: 8 becomes 7.5, so the line's outer edge still curves
    // at 8.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius - 0.5, m_radius - 0.5);
}

} // namespace tirn
