#pragma once

#include "platform/NetworkPathMonitor.h"

#include <QNetworkInformation>
#include <QObject>

#include <optional>

namespace tirn {

// The network path as Qt's network information reports it, preferably through
// NetworkManager. Reachability maps onto the path's status: disconnected or local-only (no
// default route) is unsatisfied; anything else is satisfied, an unknown state (no backend,
// or one that cannot tell) included: a machine that cannot tell is taken to be online, so
// that requests are tried and kept dictations are retried. Tunnels are the virtual
// interfaces that are up. Main thread: the handler runs there.
class QtNetworkPathMonitor : public QObject, public NetworkPathMonitor {
    Q_OBJECT
public:
    explicit QtNetworkPathMonitor(QObject* parent = nullptr);

    void start(Handler handler) override;
    NetworkPath currentPath() const override;

    // The status for a reachability; none means no backend could be loaded.
    static NetworkPath::Status statusFor(std::optional<QNetworkInformation::Reachability> reachability);

private:
    void report();

    Handler m_handler;
    bool m_started = false;
    bool m_loaded = false;
};

} // namespace tirn
