/*
 * Animates the row of voice bars. While the widget is shown, a timer calls tick, which moves
 * m_shownLevel toward the source's level and asks for a repaint. paintEvent then works out each
 * bar anew from the clock and that level, so no bar keeps a state of its own and a late tick only
 * makes the motion coarser.
 */
#include "ui/overlay/HUDVoiceWave.h"

#include "base/Clock.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tirn {

namespace {
constexpr int tickMs = 33; // 1/30 s
constexpr double animationSeconds = 0.05;
} // namespace

HUDVoiceWave::HUDVoiceWave(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(waveHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(tickMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &HUDVoiceWave::tick);
}

void HUDVoiceWave::setLevelSource(std::function<float()> source)
{
    m_levelSource = std::move(source);
    // The new source's level is taken over at once, without easing; no source counts as level 0.
    m_shownLevel = m_levelSource ? double(m_levelSource()) : 0.0;
    update();
}

double HUDVoiceWave::barHeight(double t, int index, double level)
{
    // p runs from 0 to 1, so a bar is 3.5 to 6.5 high at level 0 and 12.3 to 28.5 at level 1,
    // which fits in waveHeight. The 0.9 per index shifts the phase between neighbours, which makes
    // the ripple.
    const double s = std::sin(7.0 * t + 0.9 * index);
    const double p = 0.5 * s + 0.5;
    return (3.0 * p + 3.5) + 22.0 * level * (0.6 * p + 0.4);
}

double HUDVoiceWave::barOpacity(double level)
{
    return 0.45 * level + 0.55;
}

QSize HUDVoiceWave::sizeHint() const
{
    const double width = barCount * barWidth + (barCount - 1) * barSpacing;
    return {int(std::ceil(width)), waveHeight};
}

void HUDVoiceWave::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void HUDVoiceWave::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void HUDVoiceWave::tick()
{
    const double target = m_levelSource ? double(m_levelSource()) : 0.0;
    // A linear change of at most the whole difference per 0.05 s.
    const double step = std::abs(target - m_shownLevel) * std::min(1.0, (tickMs / 1000.0) / animationSeconds);
    // A non-finite level stays non-finite whatever is added to it, so target replaces it outright.
    if (std::abs(target - m_shownLevel) <= step || !std::isfinite(m_shownLevel))
        m_shownLevel = target;
    else
        m_shownLevel += target > m_shownLevel ? step : -step;
    update();
}

void HUDVoiceWave::paintEvent(QPaintEvent*)
{
    const double level = std::isfinite(m_shownLevel) ? m_shownLevel : 0.0;
    const double t = Clock::nowSince1970() - Clock::referenceDateOffset;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill(Qt::white);
    // The level has no upper bound here: a level of 2 would give an opacity of 1.45.
    fill.setAlphaF(float(std::clamp(barOpacity(level), 0.0, 1.0)));
    painter.setBrush(fill);
    const double total = barCount * barWidth + (barCount - 1) * barSpacing;
    // Negative when the widget is narrower than the row's 108.5, which then loses as much on each
    // side.
    const double left = (width() - total) / 2.0;
    const double middle = height() / 2.0;
    for (int i = 0; i < barCount; ++i) {
        const double h = barHeight(t, i, level);
        const QRectF bar(left + i * (barWidth + barSpacing), middle - h / 2.0, barWidth, h);
        painter.drawRoundedRect(bar, barWidth / 2.0, barWidth / 2.0);
    }
}

} // namespace tirn
