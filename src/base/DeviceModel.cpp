#include "base/DeviceModel.h"

#include <QHash>

#include <sys/utsname.h>

namespace tirn {

QString DeviceModel::identifier()
{
    const QByteArray simulated = qgetenv("SIMULATOR_MODEL_IDENTIFIER");
    if (!simulated.isEmpty())
        return QString::fromUtf8(simulated);
    struct utsname info {};
    if (::uname(&info) != 0)
        return {};
    return QString::fromUtf8(info.machine);
}

QString DeviceModel::marketingName()
{
    return marketingName(identifier());
}

QString DeviceModel::marketingName(const QString& id)
{
    static const QHash<QString, QString> names = {
        {"iPhone13,1", "iPhone 12 mini"},    {"iPhone13,2", "iPhone 12"},         {"iPhone13,3", "iPhone 12 Pro"},
        {"iPhone13,4", "iPhone 12 Pro Max"}, {"iPhone14,4", "iPhone 13 mini"},    {"iPhone14,5", "iPhone 13"},
        {"iPhone14,2", "iPhone 13 Pro"},     {"iPhone14,3", "iPhone 13 Pro Max"}, {"iPhone14,7", "iPhone 14"},
        {"iPhone14,8", "iPhone 14 Plus"},    {"iPhone15,2", "iPhone 14 Pro"},     {"iPhone15,3", "iPhone 14 Pro Max"},
        {"iPhone15,4", "iPhone 15"},         {"iPhone15,5", "iPhone 15 Plus"},    {"iPhone16,1", "iPhone 15 Pro"},
        {"iPhone16,2", "iPhone 15 Pro Max"}, {"iPhone17,3", "iPhone 16"},         {"iPhone17,4", "iPhone 16 Plus"},
        {"iPhone17,1", "iPhone 16 Pro"},     {"iPhone17,2", "iPhone 16 Pro Max"}, {"iPhone17,5", "iPhone 16e"},
        {"iPad13,16", "iPad Air"},           {"iPad13,17", "iPad Air"},           {"iPad14,3", "iPad Pro 11\""},
        {"iPad14,4", "iPad Pro 11\""},       {"iPad14,5", "iPad Pro 12,9\""},     {"iPad14,6", "iPad Pro 12,9\""},
        {"iPad16,3", "iPad Pro 11\" (M4)"},  {"iPad16,4", "iPad Pro 11\" (M4)"},  {"iPad16,5", "iPad Pro 13\" (M4)"},
        {"iPad16,6", "iPad Pro 13\" (M4)"},
    };
    const auto it = names.constFind(id);
    if (it != names.constEnd())
        return *it;
    if (id.startsWith(QLatin1String("iPhone")))
        return QStringLiteral("iPhone");
    if (id.startsWith(QLatin1String("iPad")))
        return QStringLiteral("iPad");
    if (id.startsWith(QLatin1String("iPod")))
        return QStringLiteral("iPod touch");
    if (!id.isEmpty())
        return id;
    return QStringLiteral("Cet appareil");
}

} // namespace tirn
