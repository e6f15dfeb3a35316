#pragma once

#include "ui/common/ShownTextAccessible.h"

class QComboBox;

namespace tirn {

// What assistive technology reads of a picker (a combo box), as Qt reads it on this desktop (a
// combo box named by its choice, read by the label that names it; its list and, when it takes
// typing, its field as children; an action that opens and closes the list), with its choice as
// the text it shows: Orca reads a picker's value from that text, and says nothing of the choice
// without it, neither when the keyboard comes to the picker nor once its list closes. Main
// thread.
class PickerAccessible : public ShownTextAccessible {
public:
    explicit PickerAccessible(QComboBox* picker);

    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    using ShownTextAccessible::text;
    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

protected:
    QString shownText() const override;

private:
    QComboBox* picker() const;
};

} // namespace tirn
