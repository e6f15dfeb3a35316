#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cmath>
#include <variant>

namespace tirn {

// One stored setting: the property-list scalars a settings suite holds, and arrays of text.
using SettingsValue = std::variant<qint64, double, bool, QString, QByteArray, QStringList>;

// Equality as stored objects compare: numbers by value, so an integer and a decimal number
// holding the same quantity are one value; other types only equal values of their own type.
inline bool sameSettingsValue(const SettingsValue& a, const SettingsValue& b)
{
    const auto integerEqualsReal = [](qint64 i, double d) {
        // Through the real number the comparison could round a large integer onto it.
        return std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0
            && qint64(d) == i;
    };
    if (const auto* i = std::get_if<qint64>(&a); i && std::holds_alternative<double>(b))
        return integerEqualsReal(*i, std::get<double>(b));
    if (const auto* i = std::get_if<qint64>(&b); i && std::holds_alternative<double>(a))
        return integerEqualsReal(*i, std::get<double>(a));
    return a == b;
}

} // namespace tirn
