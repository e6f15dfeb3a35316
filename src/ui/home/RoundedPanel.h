#pragma once

#include <QPalette>
#include <QWidget>

namespace tirn {

// A plain surface with rounded corners, filled with one of the palette's colours.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    RoundedPanel(double radius, QPalette::ColorRole fill, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_radius;
    QPalette::ColorRole m_fill;
};

} // namespace tirn
