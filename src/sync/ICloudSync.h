#pragma once

#include <QString>

namespace tirn {

class ICloudSync {
public:
    // This installation's sync identifier: an upper-case UUID kept in the standard settings
    // under "murmelbrook.sync.deviceID", drawn on first use.
    static QString deviceID();
};

} // namespace tirn
