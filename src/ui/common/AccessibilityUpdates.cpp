#include "ui/common/AccessibilityUpdates.h"

#include <QAccessible>

#include <vector>

namespace tirn {

namespace {

QAccessible::UpdateHandler g_previousHandler = nullptr;

std::vector<AccessibilityUpdates::Filter>& filters()
{
    static std::vector<AccessibilityUpdates::Filter> all;
    return all;
}

void filtered(QAccessibleEvent* event)
{
    for (const AccessibilityUpdates::Filter& filter : filters())
        if (filter(event))
            return;
    AccessibilityUpdates::passOn(event);
}

} // namespace

void AccessibilityUpdates::addFilter(Filter filter)
{
    if (filters().empty())
        g_previousHandler = QAccessible::installUpdateHandler(filtered);
    filters().push_back(std::move(filter));
}

void AccessibilityUpdates::passOn(QAccessibleEvent* event)
{
    if (g_previousHandler) {
        g_previousHandler(event);
        return;
    }
    // Qt applied a table's change to its table before calling here; sent again, it would apply
    // it twice, and the accessibility bus has nothing to tell of it.
    if (event->type() == QAccessible::TableModelChanged)
        return;
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(filtered);
}

} // namespace tirn
