#include "ui/common/AccessibleNames.h"

#include "ui/common/ApplicationRule.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>

namespace tirn {

namespace {

const char* const kAccessibleNamesName = "tirn-accessible-names";
// Set on a button whose name this rule gave, so that a later tool tip replaces it.
const char* const kNamedByTip = "tirn-named-by-tool-tip";

void nameByToolTip(QObject* object)
{
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (!button || !button->text().isEmpty())
        return;
    const bool ours = button->property(kNamedByTip).toBool();
    if (!button->accessibleName().isEmpty() && !ours)
        return;
    QString name = button->toolTip();
    // The button Qt puts in a field that clears itself has no tool tip.
    if (name.isEmpty() && qobject_cast<QLineEdit*>(button->parent()))
        name = QCoreApplication::translate("AccessibleNames", "Effacer");
    if (name.isEmpty() && !ours)
        return;
    button->setAccessibleName(name);
    button->setProperty(kNamedByTip, true);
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
    for (QWidget* widget : QApplication::allWidgets())
        nameByToolTip(widget);
}

bool AccessibleNames::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish || event->type() == QEvent::ToolTipChange)
        nameByToolTip(watched);
    return QObject::eventFilter(watched, event);
}

} // namespace tirn
