#include "sync/ICloudSync.h"

#include "base/DeviceIdentity.h"

namespace tirn {

QString ICloudSync::deviceID() { return DeviceIdentity::deviceID(); }

} // namespace tirn
