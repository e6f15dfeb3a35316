#pragma once

#include <QJsonValue>

#include <cmath>
#include <optional>

namespace tirn {

// A JSON number as a 64-bit integer, its range tested while it is still a double: a double
// beyond the integer's range has no integer (converting it is undefined behaviour), and outside
// input may hold any number (1e300). The number when it is whole and within range; none for a
// fraction, a number out of range or a value that is no number.
inline std::optional<qint64> jsonInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0) || std::trunc(number) != number)
        return std::nullopt;
    return qint64(number);
}

// The whole part of a JSON number within the integer's range (a count of milliseconds another
// writer wrote with a fraction); none otherwise.
inline std::optional<qint64> jsonIntegerPart(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double whole = std::trunc(value.toDouble());
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0))
        return std::nullopt;
    return qint64(whole);
}

} // namespace tirn
