#pragma once

#include <QToolButton>

namespace tirn {

// A button that shows a text and opens its menu when pressed, as a drop-down does. The style
// draws the menu's arrow in the button's right-hand corner: the button is wide enough that
// its centred text keeps clear of it.
class MenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit MenuButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int arrowRoom() const;
};

} // namespace tirn
