/*
 * Keeps each application-wide event filter single by searching the application's direct children
 * for its name before making it.
 */
#include "ui/common/ApplicationRule.h"

#include <QCoreApplication>

namespace tirn {

bool installApplicationRule(const QString& name, const std::function<QObject*(QObject* application)>& make)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return false;
    QObject* rule = make(app);
    // A later call finds the rule by this name, provided that make gave it the application as
    // parent.
    rule->setObjectName(name);
    app->installEventFilter(rule);
    return true;
}

} // namespace tirn
