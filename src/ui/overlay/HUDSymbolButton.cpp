/*
 * Paints a symbol centred in a square button, over a circle once setCircle() has given one. The
 * widget's size is fixed from sizeHint(), so it is set again when the circle changes.
 */
#include "ui/overlay/HUDSymbolButton.h"

#include "ui/common/SymbolPainter.h"

#include <QPainter>

namespace tirn {

HUDSymbolButton::HUDSymbolButton(const QString& symbol, int symbolSize, const QColor& color, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_symbolSize(symbolSize), m_color(color)
{
    // A click leaves the keyboard where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void HUDSymbolButton::setCircle(const QColor& fill, int diameter)
{
    m_circle = fill;
    m_diameter = diameter;
    setFixedSize(sizeHint());
    update();
}

QSize HUDSymbolButton::sizeHint() const
{
    // The symbol gets 2 pixels on each side unless the circle is larger: a symbol of 12 gives 16,
    // and with a circle of 28 it gives 28.
    const int side = std::max(m_diameter, m_symbolSize + 4);
    return {side, side};
}

void HUDSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    if (m_circle) {
        QColor fill = *m_circle;
        if (isDown())
            fill = fill.darker(120);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(
            QRectF(area.center().x() - m_diameter / 2.0, area.center().y() - m_diameter / 2.0, m_diameter, m_diameter));
    }
    QColor color = m_color;
    // Only one part shows the press: the circle darkens if there is one, otherwise the symbol
    // fades.
    if (isDown() && !m_circle)
        color.setAlphaF(color.alphaF() * 0.6f);
    const QRectF box(area.center().x() - m_symbolSize / 2.0, area.center().y() - m_symbolSize / 2.0, m_symbolSize,
                     m_symbolSize);
    SymbolPainter::paint(p, m_symbol, box, color);
}

} // namespace tirn
