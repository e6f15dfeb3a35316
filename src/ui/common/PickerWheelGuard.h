#pragma once

#include <QObject>

class QWidget;

namespace tirn {

// The application-wide rule for the mouse wheel: a picker (combo box, spin box, slider, tab bar)
// changes with the wheel only while it has the keyboard focus, and never when it refuses the
// wheel (`refuseWheel`). Over any other picker the wheel
// goes on to the widgets around it, so a page scrolls past its pickers instead of changing them;
// pickers also stop taking the focus from the wheel. Installed once on the application, it holds
// for every screen, those built later included.
class PickerWheelGuard : public QObject {
    Q_OBJECT
public:
    // Installs the guard on the running application; a second call does nothing.
    static void install();
    // Whether the wheel over `widget` is kept from it (tests and screens may ask).
    static bool keepsWheelFrom(const QWidget* widget);
    // Keeps the wheel from `picker` even while it has the focus: for a choice whose change
    // has lasting effects (a period after which data is deleted), which only a deliberate
    // pick may make.
    static void refuseWheel(QWidget* picker);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PickerWheelGuard(QObject* parent);
};

} // namespace tirn
