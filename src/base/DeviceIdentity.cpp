/*
 * Gives this installation a stable UUID, stored in the standard settings.
 */
#include "base/DeviceIdentity.h"

#include "base/SettingsSuite.h"

#include <QUuid>

#include <mutex>

namespace tirn {

QString DeviceIdentity::deviceID()
{
    static std::mutex m;
    // Held across both the read and the write, so two first calls cannot each draw an ID.
    std::lock_guard lock(m);
    const SettingsSuite standard = SettingsSuite::standard();
    const QString key = QStringLiteral("murmelbrook.sync.deviceID");
    if (const auto existing = standard.string(key))
        return *existing;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    standard.setString(key, id);
    return id;
}

} // namespace tirn
