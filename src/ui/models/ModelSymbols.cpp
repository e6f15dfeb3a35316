/*
 * Paints the symbols as vector shapes, chosen by name, with proportions given as fractions of a
 * square area so that they scale with the size asked for. icon renders the symbol twice, at one
 * and at two pixels per unit, and QIcon picks the pixmap that suits the screen. An unknown name is
 * not an error: it gives an icon whose pixmaps are fully transparent.
 */
#include "ui/models/ModelSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tirn {

namespace {

void drawCheckCircle(QPainter& p, const QRectF& r, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(r);
    QPainterPath check;
    // At size 16 the area is 14 wide and starts at 1, so the tick runs from (4.92, 8.28) down to
    // (7.16, 10.52) and up to (11.22, 5.9).
    check.moveTo(r.left() + r.width() * 0.28, r.top() + r.height() * 0.52);
    check.lineTo(r.left() + r.width() * 0.44, r.top() + r.height() * 0.68);
    check.lineTo(r.left() + r.width() * 0.73, r.top() + r.height() * 0.35);
    p.setPen(QPen(Qt::white, r.width() * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(check);
}

void drawXCircle(QPainter& p, const QRectF& r, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(r);
    p.setPen(QPen(Qt::white, r.width() * 0.11, Qt::SolidLine, Qt::RoundCap));
    const double a = 0.33, b = 0.67;
    p.drawLine(QPointF(r.left() + r.width() * a, r.top() + r.height() * a),
               QPointF(r.left() + r.width() * b, r.top() + r.height() * b));
    p.drawLine(QPointF(r.left() + r.width() * b, r.top() + r.height() * a),
               QPointF(r.left() + r.width() * a, r.top() + r.height() * b));
}

void drawTrash(QPainter& p, const QRectF& r, const QColor& color)
{
    // The width serves for both axes, so the area has to be square, as draw makes it.
    const double w = r.width();
    p.setPen(QPen(color, w * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Lid and handle.
    p.drawLine(QPointF(r.left() + w * 0.15, r.top() + w * 0.25), QPointF(r.left() + w * 0.85, r.top() + w * 0.25));
    p.drawLine(QPointF(r.left() + w * 0.38, r.top() + w * 0.12), QPointF(r.left() + w * 0.62, r.top() + w * 0.12));
    // Can, with two ribs.
    QPainterPath can;
    can.moveTo(r.left() + w * 0.24, r.top() + w * 0.32);
    can.lineTo(r.left() + w * 0.30, r.top() + w * 0.88);
    can.lineTo(r.left() + w * 0.70, r.top() + w * 0.88);
    can.lineTo(r.left() + w * 0.76, r.top() + w * 0.32);
    p.drawPath(can);
    p.drawLine(QPointF(r.left() + w * 0.43, r.top() + w * 0.42), QPointF(r.left() + w * 0.45, r.top() + w * 0.78));
    p.drawLine(QPointF(r.left() + w * 0.57, r.top() + w * 0.42), QPointF(r.left() + w * 0.55, r.top() + w * 0.78));
}

QPixmap draw(const QString& name, const QColor& color, int size, double ratio)
{
    QPixmap pixmap(int(size * ratio), int(size * ratio));
    // Size 16 at ratio 2 is 32 pixels across; with the ratio set before the painter starts, the
    // drawing code still counts in 16 units.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // One unit left free on each side gives the smoothed edge of the discs room.
    const QRectF r(1, 1, size - 2, size - 2);
    if (name == QLatin1String("checkmark.circle.fill"))
        drawCheckCircle(p, r, color);
    else if (name == QLatin1String("xmark.circle.fill"))
        drawXCircle(p, r, color);
    else if (name == QLatin1String("trash"))
        drawTrash(p, r, color);
    return pixmap;
}

} // namespace

QIcon ModelSymbols::icon(const QString& symbolName, const QColor& color, int size)
{
    QIcon icon;
    icon.addPixmap(draw(symbolName, color, size, 1.0));
    icon.addPixmap(draw(symbolName, color, size, 2.0));
    return icon;
}

} // namespace tirn
