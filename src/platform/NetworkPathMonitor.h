#pragma once

#include "platform/NetworkPath.h"

#include <functional>

namespace tirn {

// Watches the machine's network path. Once started it reports the current path, then every
// path the system reports, until the process ends.
class NetworkPathMonitor {
public:
    using Handler = std::function<void(const NetworkPath&)>;
    virtual ~NetworkPathMonitor() = default;

    // Called once; the handler may run on any thread.
    virtual void start(Handler handler) = 0;
    // The path as the system sees it now (before the start: not known, requiresConnection).
    virtual NetworkPath currentPath() const = 0;
};

} // namespace tirn
