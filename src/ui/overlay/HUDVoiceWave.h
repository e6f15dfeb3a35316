#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

namespace tirn {

// The overlay's level bars: sixteen capsules that ripple with time and grow with the input
// level. Drawn from the time and the current level alone, thirty times a second while shown.
class HUDVoiceWave : public QWidget {
    Q_OBJECT
public:
    static constexpr int barCount = 16;
    static constexpr double barWidth = 3.5;
    static constexpr double barSpacing = 3.5;
    static constexpr int waveHeight = 30;

    explicit HUDVoiceWave(QWidget* parent = nullptr);

    // Where the level comes from; read at every tick.
    void setLevelSource(std::function<float()> source);

    // Bar `index` at time `t` (seconds since 2001-01-01 UTC) for level `level`, not clamped.
    static double barHeight(double t, int index, double level);
    static double barOpacity(double level);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();

    std::function<float()> m_levelSource;
    QTimer m_timer;
    // The level drawn, moving linearly toward the source's level over 0.05 s.
    double m_shownLevel = 0;
};

} // namespace tirn
