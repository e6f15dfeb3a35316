#pragma once

#include <QString>

namespace tirn {

// Who this installation is to the other devices of the user.
struct DeviceIdentity {
    // An upper-case UUID kept in the standard settings under "murmelbrook.sync.deviceID",
    // drawn on first use. Any thread.
    static QString deviceID();
};

} // namespace tirn
