#pragma once

#include <QPalette>
#include <QWidget>

#include <optional>

namespace tirn {

// A plain surface with rounded corners, filled with one of the palette's colours, with or
// without a border. It paints itself: a style sheet would put every widget inside it through
// the style sheet's style at each measure and paint.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    RoundedPanel(double radius, QPalette::ColorRole fill, QWidget* parent = nullptr);

    // A 1-pixel border in `role` along the edge; what the panel holds stands within it.
    void setBorder(QPalette::ColorRole role);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_radius;
    QPalette::ColorRole m_fill;
    std::optional<QPalette::ColorRole> m_border;
};

} // namespace tirn
