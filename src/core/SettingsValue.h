#pragma once

#include <QByteArray>
#include <QString>
#include <variant>

namespace tirn {

// One stored setting: the property-list scalars a settings suite holds.
using SettingsValue = std::variant<qint64, double, bool, QString, QByteArray>;

} // namespace tirn
