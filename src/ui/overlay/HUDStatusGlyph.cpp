/*
 * Draws the sign from two things only, the current settings and the seconds since the segment
 * began, so no shape is kept from one frame to the next. A change of state, warning or motion
 * setting goes through restart(), which resets the clock and decides whether the timer runs; each
 * tick asks for a repaint, and paintEvent() picks the drawing. Looping segments tick until the
 * state changes or the widget is hidden, while the others stop after finishSeconds.
 */
#include "ui/overlay/HUDStatusGlyph.h"

#include "ui/common/SymbolIcons.h"
#include "ui/common/SymbolPainter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tirn {

namespace {
constexpr double finishSeconds = 0.45; // the check mark's single play
const QColor warningOrange(0xFF, 0x9F, 0x0A);
const QString warningSymbol = QStringLiteral("exclamationmark.triangle.fill");
} // namespace

HUDStatusGlyph::HUDStatusGlyph(QWidget* parent) : QWidget(parent)
{
    setFixedSize(glyphSize, glyphSize);
    // Clicks and hovering pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The repaint below still follows the stop, which gives the complete picture: with ticks
        // at 0.448 and 0.464 s, the last frame has its progress capped at 1.
        if (!loops(m_state) && phase() >= finishSeconds)
            m_timer.stop();
        update();
    });
    // phase() reads this clock, and the elapsed time of a timer that was never started is
    // undefined.
    m_clock.start();
}

QString HUDStatusGlyph::playbackMarker(RecordingState state)
{
    switch (state) {
    case RecordingState::preparing:
        return QStringLiteral("preparing");
    case RecordingState::transcribing:
        return QStringLiteral("transcribing");
    case RecordingState::enhancing:
        return QStringLiteral("enhancing");
    default:
        return QStringLiteral("finished");
    }
}

// Taken from the marker so that the two can't disagree. A new looping state needs its case in
// playbackMarker() and in paintEvent().
bool HUDStatusGlyph::loops(RecordingState state)
{
    return playbackMarker(state) != QLatin1String("finished");
}

void HUDStatusGlyph::setState(RecordingState state)
{
    // A state reported twice doesn't start its animation over.
    if (state == m_state)
        return;
    m_state = state;
    restart();
}

void HUDStatusGlyph::setReduceMotion(bool on)
{
    if (on == m_reduceMotion)
        return;
    m_reduceMotion = on;
    restart();
}

void HUDStatusGlyph::setWarning(bool on)
{
    if (on == m_warning)
        return;
    m_warning = on;
    restart();
}

void HUDStatusGlyph::restart()
{
    m_clock.restart();
    // A hidden or motionless sign needs no ticks; the update() below still paints its one picture.
    if (isVisible() && !m_reduceMotion)
        m_timer.start();
    else
        m_timer.stop();
    update();
}

void HUDStatusGlyph::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A state set while hidden started no timer. The widget already counts as visible here, so the
    // segment plays from its beginning.
    restart();
}

void HUDStatusGlyph::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

double HUDStatusGlyph::phase() const
{
    return m_clock.elapsed() / 1000.0;
}

void HUDStatusGlyph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Without motion, only `finished` gets the check or the warning and other states get the
    // spokes; with motion, the default case below draws the check or the warning for idle too.
    if (m_reduceMotion) {
        if (m_state == RecordingState::finished && m_warning) {
            paintWarning(p, 1.0);
        } else if (m_state == RecordingState::finished) {
            const QRectF box(QPointF(0, 0), QSizeF(20, 20));
            // A box of 20 moved by 4 leaves 4 on each side of the 28.
            SymbolPainter::paint(p, QStringLiteral("checkmark.circle.fill"), box.translated(4, 4),
                                 QColor(0x34, 0xC7, 0x59));
        } else {
            paintStillIndicator(p);
        }
        return;
    }
    const double t = phase();
    switch (m_state) {
    case RecordingState::preparing:
        paintPreparing(p, t);
        break;
    case RecordingState::transcribing:
        paintTranscribing(p, t);
        break;
    case RecordingState::enhancing:
        paintEnhancing(p, t);
        break;
    default:
        // Progress runs from 0 to 1 and stays there: at 0.225 s it is 0.5.
        if (m_warning)
            paintWarning(p, std::min(1.0, t / finishSeconds));
        else
            paintFinished(p, std::min(1.0, t / finishSeconds));
        break;
    }
}

void HUDStatusGlyph::paintPreparing(QPainter& p, double t) const
{
    const QRectF ring(5, 5, 18, 18);
    QPen faint(QColor(255, 255, 255, 60), 2.5);
    p.setPen(faint);
    p.drawEllipse(ring);
    QPen arc(QColor(0xFF, 0x9F, 0x0A), 2.5);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    // Qt counts arcs in sixteenths of a degree, counterclockwise, so the minus sign turns the arc
    // clockwise, one turn a second. At 0.25 s the start is -1440, a quarter turn.
    const int start = int(-t * 360.0 * 16) % (360 * 16);
    p.drawArc(ring, start, 100 * 16);
}

void HUDStatusGlyph::paintTranscribing(QPainter& p, double t) const
{
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        // The wave stays between 0 and 1, and each dot runs 0.9 radian, or 0.15 s, behind the one
        // before. At 1 a dot is opaque, 3.2 in radius and 2.5 higher; at 0 its alpha is 0.35 and
        // its radius 2.2.
        const double wave = 0.5 + 0.5 * std::sin(6.0 * t - i * 0.9);
        QColor c(Qt::white);
        c.setAlphaF(float(0.35 + 0.65 * wave));
        p.setBrush(c);
        const double r = 2.2 + 1.0 * wave;
        p.drawEllipse(QPointF(6.5 + i * 7.5, 14.0 - 2.5 * wave), r, r);
    }
}

void HUDStatusGlyph::paintEnhancing(QPainter& p, double t) const
{
    const double pulse = 0.5 + 0.5 * std::sin(5.0 * t);
    QColor purple(0xBF, 0x5A, 0xF2);
    p.save();
    // With the origin at the centre, the star is built round (0, 0) and turns in place, 90 degrees
    // a second.
    p.translate(14, 14);
    p.rotate(t * 90.0);
    const double radius = 8.5 + 2.5 * pulse;
    QPainterPath star;
    for (int i = 0; i < 8; ++i) {
        const double a = M_PI / 4 * i - M_PI / 2;
        // Even points lie on the outer radius, 8.5 to 11 with the pulse, and odd ones at 0.3 of
        // it, which makes four branches, the first pointing up.
        const double r = (i % 2 == 0) ? radius : radius * 0.3;
        const QPointF pt(r * std::cos(a), r * std::sin(a));
        if (i == 0)
            star.moveTo(pt);
        else
            star.lineTo(pt);
    }
    star.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(purple.lighter(100 + int(40 * pulse)));
    p.drawPath(star);
    p.restore();
    QColor spark(Qt::white);
    // The spark fades as the star grows, and is brightest when the star is smallest.
    spark.setAlphaF(float(1.0 - pulse));
    p.setBrush(spark);
    p.drawEllipse(QPointF(22, 6), 1.6, 1.6);
}

void HUDStatusGlyph::paintFinished(QPainter& p, double progress) const
{
    const QColor green(0x34, 0xC7, 0x59);
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    // The disc starts at 6.6 and reaches 11 at progress 0.4, after 0.18 s, while the tick is still
    // being drawn.
    const double r = 11.0 * std::min(1.0, 0.6 + progress);
    p.drawEllipse(QPointF(14, 14), r, r);
    QPainterPath tick;
    tick.moveTo(8.5, 14.5);
    tick.lineTo(12.5, 18.5);
    tick.lineTo(19.5, 10);
    QPen pen(Qt::white, 2.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // drawPath would otherwise fill the open tick with the green brush.
    p.setBrush(Qt::NoBrush);
    // The tick draws itself along its length.
    const double length = tick.length() * progress;
    if (length <= 0)
        return;
    QPainterPath partial;
    partial.moveTo(tick.pointAtPercent(0));
    const int steps = 24;
    for (int i = 1; i <= steps; ++i) {
        // Equal lengths are turned into path percentages. A piece can cut across the corner of the
        // tick, and 24 short ones keep that cut small.
        const double at = tick.percentAtLength(length * i / steps);
        partial.lineTo(tick.pointAtPercent(at));
    }
    p.drawPath(partial);
}

void HUDStatusGlyph::paintWarning(QPainter& p, double progress) const
{
    // The sign grows to its size as the check would draw itself.
    const double side = 22.0 * std::min(1.0, 0.6 + 0.4 * progress);
    const QRectF box(14 - side / 2, 14 - side / 2, side, side);
    SymbolIcons::paint(p, warningSymbol, box, warningOrange);
}

void HUDStatusGlyph::paintStillIndicator(QPainter& p) const
{
    // Eight spokes fading round the circle, white, without motion.
    p.save();
    p.translate(14, 14);
    for (int i = 0; i < 8; ++i) {
        QColor c(Qt::white);
        // Alpha rises from 0.25 on the first spoke, at the top, to 1 on the eighth; the turns of
        // 45 degrees place them clockwise.
        c.setAlphaF(float(0.25 + 0.75 * i / 7.0));
        QPen pen(c, 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(0, -5), QPointF(0, -8));
        p.rotate(45);
    }
    p.restore();
}

} // namespace tirn
