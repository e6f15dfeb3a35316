#include "base/NotificationCenter.h"

namespace tirn {

NotificationCenter& NotificationCenter::instance()
{
    static NotificationCenter* center = new NotificationCenter; // lives for the whole process
    return *center;
}

void NotificationCenter::post(const QString& name, const QVariantMap& payload)
{
    Q_EMIT posted(name, payload);
}

} // namespace tirn
