#pragma once

#include <QString>

namespace tirn {

class ICloudSync {
public:
    // This installation's sync identifier (see DeviceIdentity).
    static QString deviceID();
};

} // namespace tirn
