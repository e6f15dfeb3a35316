#pragma once

#include "platform/NetworkPathMonitor.h"

namespace tirn {

// A session that does not watch the network: the machine is taken to be online from the
// start on, so requests are tried and kept dictations are retried at each pass.
class NullNetworkPathMonitor : public NetworkPathMonitor {
public:
    void start(Handler handler) override
    {
        m_started = true;
        handler(currentPath());
    }
    NetworkPath currentPath() const override
    {
        NetworkPath path;
        if (m_started)
            path.status = NetworkPath::Status::satisfied;
        return path;
    }

private:
    bool m_started = false;
};

} // namespace tirn
