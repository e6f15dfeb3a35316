#pragma once

#include <QString>

namespace tirn {

// What the system reports about the route to the outside world at one moment.
struct NetworkPath {
    enum class Status { satisfied, unsatisfied, requiresConnection };
    Status status = Status::requiresConnection;
    bool usesWifi = false;
    bool usesCellular = false;
    bool usesWiredEthernet = false;
    bool usesOther = false; // a tunnel or VPN interface
    bool isExpensive = false;
    bool isConstrained = false;

    bool operator==(const NetworkPath&) const = default;
    // "satisfied", "unsatisfied" or "requiresConnection".
    static QString statusName(Status status);
};

} // namespace tirn
