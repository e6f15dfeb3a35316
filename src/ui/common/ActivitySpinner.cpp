/*
 * Paints a faint full ring with a quarter arc over it. A timer that runs only between the show and
 * hide events advances the arc's angle and asks for a repaint.
 */
#include "ui/common/ActivitySpinner.h"

#include <QPainter>

#include <algorithm>

namespace tirn {

ActivitySpinner::ActivitySpinner(int size, QWidget* parent) : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(40);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // 12 degrees every 40 ms makes 30 steps, so one turn in about 1.2 s.
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void ActivitySpinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ActivitySpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void ActivitySpinner::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void ActivitySpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = m_color.value_or(palette().color(QPalette::WindowText));
    // An eighth of the size, at least 1.5: 16 gives 2, 8 gives 1.5. Insetting the ring by this
    // width keeps the stroke inside the widget.
    const double pen = std::max(1.5, m_size / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor faint = base;
    faint.setAlphaF(0.2f);
    p.setPen(QPen(faint, pen));
    p.drawEllipse(ring);
    QPen arc(base, pen);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    // Qt counts angles in sixteenths of a degree, anticlockwise, so the minus sign turns the arc
    // clockwise.
    p.drawArc(ring, -m_angle * 16, 90 * 16);
}

} // namespace tirn
