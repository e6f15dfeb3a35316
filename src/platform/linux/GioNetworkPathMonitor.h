#pragma once

#include "platform/NetworkPathMonitor.h"

#include <memory>

namespace tirn {

// The network path as GIO's network monitor sees it: through NetworkManager where it runs,
// else from the kernel's routing table (netlink), so a route that comes or goes is seen on
// every Linux desktop. No default route is unsatisfied; anything else is satisfied, a state
// the monitor cannot tell included, so that requests are tried and kept dictations are
// retried. Interfaces are the ones up and running; tunnels are the virtual ones. The monitor
// reports on a thread of its own (with its own GLib main context), where the handler runs.
class GioNetworkPathMonitor : public NetworkPathMonitor {
public:
    // What GIO says of the route to the outside world.
    enum class Connectivity { local, limited, portal, full };

    GioNetworkPathMonitor();
    ~GioNetworkPathMonitor() override;

    // Starts the monitor's thread and waits (a second at most) for its first reading.
    void start(Handler handler) override;
    NetworkPath currentPath() const override;

    static NetworkPath::Status statusFor(bool networkAvailable, Connectivity connectivity);

private:
    struct Watch;
    std::unique_ptr<Watch> m_watch;
};

} // namespace tirn
