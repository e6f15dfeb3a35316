#pragma once

#include <QString>

namespace tirn {

// The device name stamped into edited records.
class DeviceModel {
public:
    static QString identifier();
    static QString marketingName();
    static QString marketingName(const QString& identifier);
};

} // namespace tirn
