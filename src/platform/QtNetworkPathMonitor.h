#pragma once

#include "platform/NetworkPathMonitor.h"

#include <QObject>

namespace tirn {

// The network path as Qt's network information reports it, preferably through
// NetworkManager. Reachability maps onto the path's status: online or site-wide is
// satisfied; disconnected or local-only (no default route) is unsatisfied; an unknown state
// (no backend, or one that cannot tell) is neither, so it never makes the machine count
// as offline and never starts anything. Tunnels are the virtual interfaces that are up.
// Main thread: the handler runs there.
class QtNetworkPathMonitor : public QObject, public NetworkPathMonitor {
    Q_OBJECT
public:
    explicit QtNetworkPathMonitor(QObject* parent = nullptr);

    void start(Handler handler) override;
    NetworkPath currentPath() const override;

private:
    void report();

    Handler m_handler;
    bool m_loaded = false;
};

} // namespace tirn
