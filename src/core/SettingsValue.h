#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <variant>

namespace tirn {

// One stored setting: the property-list scalars a settings suite holds, and arrays of text.
using SettingsValue = std::variant<qint64, double, bool, QString, QByteArray, QStringList>;

} // namespace tirn
