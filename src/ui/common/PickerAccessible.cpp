/*
 * Presents a combo box to assistive technology: the text it shows, its parts as children and a
 * menu action. The child methods share one numbering, 0 for the list and 1 for the field of an
 * editable box, so they have to change together. The widget is asked on each call and nothing is
 * cached here, so a box that becomes editable gains its second child at once.
 */
#include "ui/common/PickerAccessible.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>

namespace tirn {

PickerAccessible::PickerAccessible(QComboBox* picker) : ShownTextAccessible(picker, QAccessible::ComboBox)
{
}

QComboBox* PickerAccessible::picker() const
{
    // The constructor accepts nothing but a QComboBox, so the unchecked cast holds.
    return static_cast<QComboBox*>(widget());
}

QString PickerAccessible::shownText() const
{
    const QComboBox* p = picker();
    return p->isEditable() && p->lineEdit() ? p->lineEdit()->text() : p->currentText();
}

QAccessibleInterface* PickerAccessible::child(int index) const
{
    if (index == 0)
        return QAccessible::queryAccessibleInterface(picker()->view());
    if (index == 1 && picker()->isEditable())
        return QAccessible::queryAccessibleInterface(picker()->lineEdit());
    return nullptr;
}

int PickerAccessible::childCount() const
{
    return picker()->isEditable() ? 2 : 1;
}

int PickerAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    if (child->object() == picker()->view())
        return 0;
    if (picker()->isEditable() && child->object() == picker()->lineEdit())
        return 1;
    return -1;
}

QAccessibleInterface* PickerAccessible::childAt(int x, int y) const
{
    // The point is in screen coordinates, hence the mapping of the field's corner. Null outside
    // the field means no child is there, so the point belongs to the picker itself.
    const QComboBox* p = picker();
    if (p->isEditable() && p->lineEdit()
        && QRect(p->lineEdit()->mapToGlobal(QPoint(0, 0)), p->lineEdit()->size()).contains(x, y))
        return child(1);
    return nullptr;
}

QString PickerAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name:
    case QAccessible::Value:
        // What it is for comes from the label that names it.
        if (const QString current = shownText(); !current.isEmpty())
            return current;
        // With no text to show, the base class supplies the name or value.
        break;
    case QAccessible::Accelerator:
        return QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
    default:
        break;
    }
    return QAccessibleWidget::text(t);
}

QStringList PickerAccessible::actionNames() const
{
    // The widget's own (the keyboard given to it) as well, which a reader's "grab focus" runs.
    return QAccessibleWidget::actionNames() << showMenuAction() << pressAction();
}

void PickerAccessible::doAction(const QString& actionName)
{
    if (actionName != showMenuAction() && actionName != pressAction()) {
        QAccessibleWidget::doAction(actionName);
        return;
    }
    // Both actions are the same toggle: a press while the list is open closes it.
    if (picker()->view()->isVisible())
        picker()->hidePopup();
    else
        picker()->showPopup();
}

} // namespace tirn
