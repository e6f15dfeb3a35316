#include "ui/common/AccessibleNames.h"

#include "ui/common/ApplicationRule.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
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
