#pragma once

#include "platform/DesktopNotifications.h"

namespace tirn {

// Shows nothing: sessions without a notification service, and the controller until start-up
// installs the desktop's.
class NullDesktopNotifications : public DesktopNotifications {
public:
    void notify(const QString&, const QString&) override {}
};

} // namespace tirn
