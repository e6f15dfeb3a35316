/*
 * Draws a fixed set of symbols as vector shapes, each by a small function working on a 24 × 24
 * grid. The table in drawers links names to functions, and knows, names and paint all read it, so
 * a new symbol needs a function and a row there. SymbolPainter::paint moves and scales the painter
 * so that the grid covers the target square, runs the function, then restores the painter. The
 * functions start with whatever pen and brush the caller had, and set those they need. Filled
 * symbols have their marks cut out of the path, so the background shows through.
 */
#include "ui/common/SymbolPainter.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tirn {

namespace {

// Every symbol is drawn on a 24 × 24 grid; the painter is scaled to the target square.
using Drawer = std::function<void(QPainter&, const QColor&)>;

// The width is in grid units and scales with the symbol: 1.8 becomes 3.6 on a 48-unit square.
// Round caps reach half a width beyond the end points, so lines must end short of the grid's edge.
QPen strokePen(const QColor& color, qreal width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void fillPath(QPainter& p, const QPainterPath& path, const QColor& color)
{
    // The painter is left without a pen and with a solid brush: a caller that strokes afterwards
    // must set its pen again, and clear the brush before an outline.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(path);
}

void drawMic(QPainter& p, const QColor& c)
{
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(8, 2, 8, 13), 4, 4);
    fillPath(p, capsule, c);
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree, counter-clockwise: the arc runs from the left through
    // the bottom to the right, and its lowest point (12, 19) is where the stem starts.
    p.drawArc(QRectF(5, 5, 14, 14), 180 * 16, 180 * 16);
    p.drawLine(QPointF(12, 19), QPointF(12, 22));
    p.drawLine(QPointF(8.5, 22), QPointF(15.5, 22));
}

void drawGear(QPainter& p, const QColor& c)
{
    QPainterPath gear;
    const QPointF centre(12, 12);
    const int teeth = 8;
    // Sixteen steps of 22.5° alternate between tooth tips (radius 10.5) and gaps (radius 8).
    for (int i = 0; i < teeth * 2; ++i) {
        const double angle = M_PI * i / teeth;
        const double r = (i % 2 == 0) ? 10.5 : 8.0;
        for (int k = 0; k < 2; ++k) {
            // Each step adds two points, 0.17 rad (about 9.7°) either side of its angle, which
            // gives flat tips and gaps. The first tip ends at 9.7° and the next gap starts at
            // 12.8°; an offset above half a step, 11.25°, would make the outline cross itself.
            const double a = angle + (k == 0 ? -0.17 : 0.17);
            const QPointF pt(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
            if (i == 0 && k == 0)
                gear.moveTo(pt);
            else
                gear.lineTo(pt);
        }
    }
    gear.closeSubpath();
    gear.addEllipse(centre, 3.5, 3.5);
    // With the odd-even rule the inner circle becomes a hole rather than more filled area.
    gear.setFillRule(Qt::OddEvenFill);
    fillPath(p, gear, c);
}

void drawXmark(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 3));
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
}

void drawCheckmark(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 3));
    // An open path is filled as if it were closed, so a brush left by the caller would turn the
    // tick into a solid triangle.
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(4.5, 12.5);
    path.lineTo(9.5, 17.5);
    path.lineTo(19.5, 6.5);
    p.drawPath(path);
}

// A filled disc with the mark cut out of it.
void fillDiscWithout(QPainter& p, const QColor& c, const QPainterPath& mark)
{
    QPainterPath disc;
    disc.addEllipse(QRectF(1, 1, 22, 22));
    QPainterPathStroker stroker;
    stroker.setWidth(2.6);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // The mark is given as bare centre lines; the stroker turns them into an outline 2.6 wide, the
    // area that can be subtracted from the disc.
    fillPath(p, disc.subtracted(stroker.createStroke(mark)), c);
}

void drawCheckCircle(QPainter& p, const QColor& c)
{
    QPainterPath tick;
    tick.moveTo(6.5, 12.5);
    tick.lineTo(10.5, 16.5);
    tick.lineTo(17.5, 8);
    fillDiscWithout(p, c, tick);
}

void drawXmarkCircle(QPainter& p, const QColor& c)
{
    QPainterPath cross;
    cross.moveTo(8, 8);
    cross.lineTo(16, 16);
    // A second moveTo starts a separate line; a lineTo here would join the two strokes of the
    // cross.
    cross.moveTo(16, 8);
    cross.lineTo(8, 16);
    fillDiscWithout(p, c, cross);
}

void drawMicCircle(QPainter& p, const QColor& c)
{
    QPainterPath disc;
    disc.addEllipse(QRectF(1, 1, 22, 22));
    QPainterPath mic;
    mic.addRoundedRect(QRectF(9.6, 5, 4.8, 8.4), 2.4, 2.4);
    QPainterPath stand;
    // Path arcs take whole degrees, unlike drawArc. Moving to the arc's start first avoids a line
    // from the path's origin, and the arc's lowest point, (12, 16.2), is where the stem begins.
    stand.arcMoveTo(QRectF(7.4, 7.6, 9.2, 8.6), 180);
    stand.arcTo(QRectF(7.4, 7.6, 9.2, 8.6), 180, 180);
    stand.moveTo(12, 16.2);
    stand.lineTo(12, 18.4);
    QPainterPathStroker stroker;
    stroker.setWidth(1.5);
    stroker.setCapStyle(Qt::RoundCap);
    // Only the stand is stroked, the capsule being an area already; both are joined and cut out
    // together.
    fillPath(p, disc.subtracted(mic.united(stroker.createStroke(stand))), c);
}

void drawStopCircle(QPainter& p, const QColor& c)
{
    QPainterPath disc;
    disc.addEllipse(QRectF(1, 1, 22, 22));
    QPainterPath square;
    square.addRoundedRect(QRectF(8, 8, 8, 8), 1.5, 1.5);
    fillPath(p, disc.subtracted(square), c);
}

void drawGrid(QPainter& p, const QColor& c)
{
    QPainterPath path;
    // The squares span 3 to 11 and 13 to 21 on both axes, which centres the four on the grid.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col)
            path.addRoundedRect(QRectF(3 + col * 10, 3 + row * 10, 8, 8), 2, 2);
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void drawStop(QPainter& p, const QColor& c)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(5, 5, 14, 14), 2.5, 2.5);
    fillPath(p, path, c);
}

void drawHourglass(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 2));
    p.drawLine(QPointF(6, 3), QPointF(18, 3));
    p.drawLine(QPointF(6, 21), QPointF(18, 21));
    QPainterPath body;
    body.moveTo(7.5, 3);
    body.cubicTo(7.5, 9, 11, 10, 11, 12);
    body.cubicTo(11, 14, 7.5, 15, 7.5, 21);
    // Starts the right wall as its own line, the mirror of the left one about x = 12; the two come
    // closest at x = 11 and 13.
    body.moveTo(16.5, 3);
    body.cubicTo(16.5, 9, 13, 10, 13, 12);
    body.cubicTo(13, 14, 16.5, 15, 16.5, 21);
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
    QPainterPath sand;
    sand.moveTo(8.5, 20);
    sand.lineTo(15.5, 20);
    sand.lineTo(12, 16);
    sand.closeSubpath();
    fillPath(p, sand, c);
}

void drawEllipsis(QPainter& p, const QColor& c)
{
    QPainterPath path;
    for (int i = 0; i < 3; ++i)
        path.addEllipse(QPointF(5 + i * 7, 12), 2.2, 2.2);
    fillPath(p, path, c);
}

void drawSparkle(QPainter& p, const QPointF& centre, double radius, const QColor& c)
{
    QPainterPath star;
    const double inner = radius * 0.28;
    for (int i = 0; i < 8; ++i) {
        // Eight points 45° apart, starting straight up because y grows downwards. Even ones lie on
        // the radius and odd ones at 0.28 of it, giving four rays: with centre (17, 7) and radius
        // 5, the first point is (17, 2) and the inner radius 1.4.
        const double a = M_PI / 4 * i - M_PI / 2;
        const double r = (i % 2 == 0) ? radius : inner;
        const QPointF pt(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
        if (i == 0)
            star.moveTo(pt);
        else
            star.lineTo(pt);
    }
    star.closeSubpath();
    fillPath(p, star, c);
}

void drawWand(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 2.4));
    // Stroked before the sparkles, since filling them removes the pen.
    p.drawLine(QPointF(4, 20), QPointF(14, 10));
    drawSparkle(p, QPointF(17, 7), 5, c);
    drawSparkle(p, QPointF(8, 5), 3, c);
    drawSparkle(p, QPointF(19.5, 16.5), 2.5, c);
}

void drawCommand(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.addRect(QRectF(9, 9, 6, 6));
    path.addEllipse(QRectF(4, 4, 5, 5));
    path.addEllipse(QRectF(15, 4, 5, 5));
    path.addEllipse(QRectF(4, 15, 5, 5));
    path.addEllipse(QRectF(15, 15, 5, 5));
    p.drawPath(path);
}

void drawQuote(QPainter& p, const QColor& c)
{
    // The two upper lines start at x = 10 to leave room for the mark on their left; the last one
    // takes the full width.
    p.setPen(strokePen(c, 2));
    p.drawLine(QPointF(10, 6), QPointF(21, 6));
    p.drawLine(QPointF(10, 12), QPointF(21, 12));
    p.drawLine(QPointF(3, 18), QPointF(21, 18));
    QPainterPath mark;
    mark.addEllipse(QRectF(3, 5, 4.5, 4.5));
    fillPath(p, mark, c);
    // Filling the mark removed the pen, so the tail needs a new one.
    p.setPen(strokePen(c, 1.6));
    p.drawLine(QPointF(7.2, 7.5), QPointF(5, 12));
}

// A sheet in front of the visible corner of another one behind it.
void drawStackedSheets(QPainter& p, const QColor& c, const QRectF& front, double radius, const QPointF& backCorner,
                       double backRight, double backBottom)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(front, radius, radius);
    QPainterPath back;
    // The back sheet is an open line that stops before the front one. For drawDocs it runs (5,
    // 17), (4, 17), (4, 2), (15, 2), (15, 3), while the front sheet starts at (8, 7).
    back.moveTo(backCorner.x() + 1, backBottom);
    back.lineTo(backCorner.x(), backBottom);
    back.lineTo(backCorner);
    back.lineTo(backRight, backCorner.y());
    back.lineTo(backRight, backCorner.y() + 1);
    p.drawPath(back);
}

void drawDocs(QPainter& p, const QColor& c)
{
    drawStackedSheets(p, c, QRectF(8, 7, 12, 15), 2, QPointF(4, 2), 15, 17);
}

void drawWaveform(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 2));
    const double heights[] = {4, 10, 16, 8, 18, 12, 6};
    // The count must match the array. Bars stand 3 apart from x = 3 to 21, centred on y = 12: the
    // tallest, 18, runs from 3 to 21.
    for (int i = 0; i < 7; ++i) {
        const double x = 3 + i * 3;
        p.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
    }
}

void drawTrayDown(QPainter& p, const QColor& c)
{
    drawStackedSheets(p, c, QRectF(7, 7, 14, 14), 2.5, QPointF(3, 3), 16, 16);
    // The arrow uses the pen and the empty brush that drawStackedSheets leaves set; its x = 14 is
    // the middle of the front sheet, which spans 7 to 21.
    p.drawLine(QPointF(14, 9.5), QPointF(14, 17));
    QPainterPath head;
    head.moveTo(11, 14);
    head.lineTo(14, 17);
    head.lineTo(17, 14);
    p.drawPath(head);
}

void drawWarning(QPainter& p, const QColor& c)
{
    QPainterPath triangle;
    triangle.moveTo(12, 2.5);
    triangle.lineTo(22.5, 21);
    triangle.lineTo(1.5, 21);
    triangle.closeSubpath();
    QPainterPath mark;
    mark.addRoundedRect(QRectF(10.9, 8, 2.2, 7.5), 1.1, 1.1);
    // The dot spans 16.7 to 19.3, clear of the bar that ends at 15.5, so the two are cut as
    // separate holes.
    mark.addEllipse(QPointF(12, 18), 1.3, 1.3);
    fillPath(p, triangle.subtracted(mark), c);
}

void drawAppDashed(QPainter& p, const QColor& c)
{
    QPen pen = strokePen(c, 1.6);
    // Dash lengths count in pen widths: 2.2 × 1.6 gives dashes of 3.52 and 1.8 × 1.6 gaps of 2.88.
    // The round caps take 0.8 from each end of a gap, so about 1.28 stays visible.
    pen.setDashPattern({2.2, 1.8});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 3, 18, 18), 5, 5);
}

void drawGlobe(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 9, 9);
    // The narrow ellipse has the circle's height, so they touch at the top and bottom, where the
    // vertical line ends too.
    p.drawEllipse(QPointF(12, 12), 4, 9);
    p.drawLine(QPointF(3, 12), QPointF(21, 12));
    p.drawLine(QPointF(12, 3), QPointF(12, 21));
}

void drawBolt(QPainter& p, const QColor& c)
{
    QPainterPath bolt;
    bolt.moveTo(14, 2);
    bolt.lineTo(5, 13.5);
    bolt.lineTo(11, 13.5);
    bolt.lineTo(9.5, 22);
    bolt.lineTo(19, 10);
    bolt.lineTo(13, 10);
    bolt.closeSubpath();
    fillPath(p, bolt, c);
}

void drawPlusCircle(QPainter& p, const QColor& c)
{
    QPainterPath plus;
    plus.moveTo(12, 7);
    plus.lineTo(12, 17);
    plus.moveTo(7, 12);
    plus.lineTo(17, 12);
    fillDiscWithout(p, c, plus);
}

const QHash<QString, Drawer>& drawers()
{
    static const QHash<QString, Drawer> table = {
        {QStringLiteral("mic.fill"), drawMic},
        {QStringLiteral("gearshape.fill"), drawGear},
        {QStringLiteral("xmark"), drawXmark},
        {QStringLiteral("checkmark"), drawCheckmark},
        {QStringLiteral("checkmark.circle.fill"), drawCheckCircle},
        {QStringLiteral("xmark.circle.fill"), drawXmarkCircle},
        {QStringLiteral("square.grid.2x2"), drawGrid},
        {QStringLiteral("app.dashed"), drawAppDashed},
        {QStringLiteral("globe"), drawGlobe},
        {QStringLiteral("bolt.fill"), drawBolt},
        {QStringLiteral("plus.circle.fill"), drawPlusCircle},
        {QStringLiteral("stop.fill"), drawStop},
        {QStringLiteral("mic.circle.fill"), drawMicCircle},
        {QStringLiteral("stop.circle.fill"), drawStopCircle},
        {QStringLiteral("hourglass"), drawHourglass},
        {QStringLiteral("ellipsis"), drawEllipsis},
        {QStringLiteral("wand.and.stars"), drawWand},
        {QStringLiteral("command"), drawCommand},
        {QStringLiteral("text.quote"), drawQuote},
        {QStringLiteral("doc.on.doc"), drawDocs},
        {QStringLiteral("waveform"), drawWaveform},
        {QStringLiteral("square.and.arrow.down.on.square"), drawTrayDown},
        {QStringLiteral("exclamationmark.triangle.fill"), drawWarning},
    };
    return table;
}

} // namespace

bool SymbolPainter::knows(const QString& name)
{
    return drawers().contains(name);
}

QStringList SymbolPainter::names()
{
    // A QHash has no fixed order, so callers that show the names must sort them, as
    // SymbolIcons::names does.
    return drawers().keys();
}

void SymbolPainter::paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color)
{
    const auto it = drawers().constFind(name);
    if (it == drawers().constEnd())
        return;
    const double side = std::min(rect.width(), rect.height());
    // Saved only once the name is found, so an unknown name leaves the painter untouched; every
    // save here meets its restore.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The move comes before the scaling, so it is in the caller's units. In a 60 × 48 rect at the
    // origin, side is 48, the move (6, 0) and the scale 2, which puts grid point (12, 12) on the
    // rect's centre, (30, 24).
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    (*it)(painter, color);
    painter.restore();
}

QPixmap SymbolPainter::pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio)
{
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    // Set before painting, so that the rect below is in logical units: size 16 at ratio 2 is drawn
    // on 32 × 32 pixels.
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    paint(painter, name, QRectF(0, 0, size, size), color);
    return pm;
}

} // namespace tirn
