#pragma once

#include <QString>

namespace tirn {

// The desktop's notification bubbles, for what the user must learn while looking at another
// window. Each object shows one notification at a time: the next one replaces it.
class DesktopNotifications {
public:
    virtual ~DesktopNotifications() = default;

    // Shows `summary` (a short title) and `body` (shown verbatim) and returns at once; the one
    // this object showed before gives way to it.
    virtual void notify(const QString& summary, const QString& body) = 0;
};

} // namespace tirn
