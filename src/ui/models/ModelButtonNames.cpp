/*
 * Takes a button's visible text, or its tooltip when it has none, as the action; a button with
 * neither keeps its name.
 */
#include "ui/models/ModelButtonNames.h"

#include <QAbstractButton>
#include <QList>
#include <QString>

namespace tirn {

void nameButtonsByModel(QWidget* control, const QString& model)
{
    QList<QAbstractButton*> buttons = control->findChildren<QAbstractButton*>();
    // findChildren returns descendants only, not the control itself.
    if (auto* own = qobject_cast<QAbstractButton*>(control))
        buttons.prepend(own);
    for (QAbstractButton* button : buttons) {
        const QString action = button->text().isEmpty() ? button->toolTip() : button->text();
        if (!action.isEmpty())
            button->setAccessibleName(QStringLiteral("%1 — %2").arg(action, model));
    }
}

} // namespace tirn
