#include "ui/common/PickerWheelGuard.h"

#include "ui/common/ApplicationRule.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDial>
#include <QEvent>
#include <QSlider>
#include <QTabBar>

namespace tirn {

namespace {

const char* const kWheelGuardName = "tirn-picker-wheel-guard";
const char* const kRefusesWheel = "tirnRefusesWheel";

bool isWheelPicker(const QObject* object)
{
    return qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object)
        || qobject_cast<const QSlider*>(object) || qobject_cast<const QDial*>(object)
        || qobject_cast<const QTabBar*>(object);
}

} // namespace

PickerWheelGuard::PickerWheelGuard(QObject* parent) : QObject(parent)
{
}

void PickerWheelGuard::install()
{
    if (!installApplicationRule(QLatin1String(kWheelGuardName), [](QObject* app) { return new PickerWheelGuard(app); }))
        return;
    // Widgets that exist already were polished before the guard: they get the rule now.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (isWheelPicker(widget) && widget->focusPolicy() == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
    }
}

bool PickerWheelGuard::keepsWheelFrom(const QWidget* widget)
{
    return widget && isWheelPicker(widget) && (!widget->hasFocus() || widget->property(kRefusesWheel).toBool());
}

void PickerWheelGuard::refuseWheel(QWidget* picker)
{
    if (picker)
        picker->setProperty(kRefusesWheel, true);
}

bool PickerWheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Polish:
        // A wheel would otherwise give the picker the focus before it reaches it, and with the
        // focus the next notch would change it.
        if (isWheelPicker(watched)) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->focusPolicy() == Qt::WheelFocus)
                widget->setFocusPolicy(Qt::StrongFocus);
        }
        break;
    case QEvent::Wheel:
        // Handled but not accepted: the application hands the event on to the parent, up to the
        // scroll area that holds the picker.
        if (watched->isWidgetType() && keepsWheelFrom(static_cast<QWidget*>(watched))) {
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tirn
