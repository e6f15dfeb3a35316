#pragma once

#include "dictation/EscapeKeyMonitor.h"

namespace tirn {

// Watches nothing: until the global shortcuts are set up, and in sessions without them.
class NullEscapeKeyMonitor : public EscapeKeyMonitor {
public:
    void installEscapeMonitors() override {}
    void removeEscapeMonitors() override {}
};

} // namespace tirn
