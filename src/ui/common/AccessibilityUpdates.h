#pragma once

#include <functional>

class QAccessibleEvent;

namespace tirn {

// The one place where the application looks at what Qt is about to tell assistive technology
// (every QAccessible::updateAccessibility), for the rules that must change or delay some of
// it: a filter that takes an event sends what it wants told instead through `passOn`. Filters
// are asked in the order they were added. Only while assistive technology listens. Main
// thread.
class AccessibilityUpdates {
public:
    // True when the filter took the event: Qt sends nothing of it.
    using Filter = std::function<bool(QAccessibleEvent* event)>;

    // Puts Qt's updates through `filter` from now on, for the rest of the run.
    static void addFilter(Filter filter);
    // Tells `event` as Qt would have without the filters.
    static void passOn(QAccessibleEvent* event);
};

} // namespace tirn
