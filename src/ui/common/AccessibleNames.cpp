#include "ui/common/AccessibleNames.h"

#include "ui/common/AccessibleAnnouncer.h"
#include "ui/common/ApplicationRule.h"
#include "ui/common/PickerAccessible.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace tirn {

namespace {

const char* const kAccessibleNamesName = "tirn-accessible-names";
// The name this rule gave a button, so that a later tool tip replaces it, but not a name the
// screen set since.
const char* const kNamedByTip = "tirn-named-by-tool-tip";

void nameByToolTip(QObject* object)
{
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (!button || !button->text().isEmpty())
        return;
    const QVariant given = button->property(kNamedByTip);
    const bool ours = given.isValid() && given.toString() == button->accessibleName();
    if (!button->accessibleName().isEmpty() && !ours)
        return;
    QString name = button->toolTip();
    // A button of a field (its clear button, an action of the page's) says what its action does;
    // the one Qt puts in a field that clears itself says nothing.
    if (name.isEmpty() && qobject_cast<QLineEdit*>(button->parent())) {
        const auto* tool = qobject_cast<QToolButton*>(button);
        const QAction* action = tool ? tool->defaultAction() : nullptr;
        name = action && !action->toolTip().isEmpty() ? action->toolTip()
                                                      : QCoreApplication::translate("AccessibleNames", "Effacer");
    }
    if (name.isEmpty() && !ours)
        return;
    button->setAccessibleName(name);
    button->setProperty(kNamedByTip, name);
}

// The label this rule put beside a picker, out of sight.
const char* const kPickerLabelName = "tirn-picker-label";

// On this desktop a screen reader reads a picker's choice as its name, and what it is for from
// the label that names it (the label whose buddy it is); the name a screen gives a picker that
// shows no such label ("Mode", "Mode par défaut") would go unheard. Such a picker gets a label
// of that name beside it, which takes no room and is never shown.
void labelPicker(QObject* object)
{
    auto* picker = qobject_cast<QComboBox*>(object);
    QWidget* parent = picker ? picker->parentWidget() : nullptr;
    if (!parent || picker->accessibleName().isEmpty())
        return;
    QLabel* ours = nullptr;
    for (QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->buddy() != picker)
            continue;
        if (label->objectName() != QLatin1String(kPickerLabelName))
            return; // the screen's own label names it
        ours = label;
    }
    if (!ours) {
        ours = new QLabel(parent);
        ours->setObjectName(QLatin1String(kPickerLabelName));
        ours->setTextFormat(Qt::PlainText);
        ours->setBuddy(picker);
        ours->hide();
    }
    // A buddy's text takes "&" for a mnemonic.
    QString text = picker->accessibleName();
    ours->setText(text.replace(QLatin1Char('&'), QLatin1String("&&")));
}

QAccessibleInterface* pickerInterface(const QString&, QObject* object)
{
    auto* picker = qobject_cast<QComboBox*>(object);
    return picker ? new PickerAccessible(picker) : nullptr;
}

// A key or the wheel over a closed picker: once it has acted, the new choice is said if it
// changed and the picker still has the keyboard. A page that makes its rows again after the
// choice (a new picker, given the keyboard, which is read as it takes it), or that sets the
// choice again as it does, says nothing more.
void sayChoiceAfter(QObject* object)
{
    auto* picker = qobject_cast<QComboBox*>(object);
    if (!picker || !QAccessible::isActive() || picker->view()->isVisible())
        return;
    const QPointer<QComboBox> watched = picker;
    const QString before = picker->currentText();
    QTimer::singleShot(0, picker, [watched, before] {
        if (!watched || !watched->hasFocus() || watched->view()->isVisible() || watched->currentText() == before)
            return;
        AccessibleAnnouncer::of(watched)->announce(watched->currentText());
    });
}

} // namespace

AccessibleNames::AccessibleNames(QObject* parent) : QObject(parent)
{
}

void AccessibleNames::install()
{
    if (!installApplicationRule(QLatin1String(kAccessibleNamesName),
                                [](QObject* app) { return new AccessibleNames(app); }))
        return;
    QAccessible::installFactory(pickerInterface);
    for (QWidget* widget : QApplication::allWidgets()) {
        nameByToolTip(widget);
        labelPicker(widget);
    }
}

bool AccessibleNames::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish || event->type() == QEvent::ToolTipChange)
        nameByToolTip(watched);
    if (event->type() == QEvent::Polish || event->type() == QEvent::Show)
        labelPicker(watched);
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::Wheel)
        sayChoiceAfter(watched);
    return QObject::eventFilter(watched, event);
}

} // namespace tirn
