#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <limits>
#include <variant>
#include <vector>

namespace tirn {

// One SQLite value as it crosses the binding layer: NULL, INTEGER, REAL, TEXT or BLOB.
using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;

inline bool isNull(const SqlValue& v)
{
    return std::holds_alternative<std::monostate>(v);
}

// A column of a result row read as a number: a REAL as an INTEGER is truncated, anything else
// (NULL, text, a missing column) is 0.
inline qint64 integerAt(const std::vector<SqlValue>& row, size_t i)
{
    if (i >= row.size())
        return 0;
    if (const auto* n = std::get_if<qint64>(&row[i]))
        return *n;
    if (const auto* d = std::get_if<double>(&row[i]))
        return *d >= 9.2e18 ? std::numeric_limits<qint64>::max()
                            : (*d <= -9.2e18 ? std::numeric_limits<qint64>::min() : qint64(*d));
    return 0;
}

inline double realAt(const std::vector<SqlValue>& row, size_t i)
{
    if (i >= row.size())
        return 0;
    if (const auto* d = std::get_if<double>(&row[i]))
        return *d;
    if (const auto* n = std::get_if<qint64>(&row[i]))
        return double(*n);
    return 0;
}

// Code point order, which is the order of the UTF-8 bytes SQLite compares: UTF-16 code
// units order the same except that surrogates (above U+FFFF) must come after U+E000..U+FFFF.
inline int compareCodePoints(const QString& a, const QString& b)
{
    auto weight = [](char16_t u) -> int { return u >= 0xE000 ? u - 0x800 : (u >= 0xD800 ? u + 0x2000 : u); };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        if (x != y)
            return weight(x) < weight(y) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (b.size() < a.size() ? 1 : 0);
}

// SQLite's own order of values (NULL, then numbers, then text by its UTF-8 bytes, then
// blobs), so that objects checked in memory agree with rows SQLite filtered and sorted.
inline int compareSqlValues(const SqlValue& a, const SqlValue& b)
{
    auto rank = [](const SqlValue& v) {
        switch (v.index()) {
        case 0:
            return 0;
        case 1:
        case 2:
            return 1;
        case 3:
            return 2;
        default:
            return 3;
        }
    };
    const int ra = rank(a), rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    auto three = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (ra) {
    case 0:
        return 0;
    case 1:
        if (std::holds_alternative<qint64>(a) && std::holds_alternative<qint64>(b))
            return three(std::get<qint64>(a), std::get<qint64>(b));
        return three(std::holds_alternative<qint64>(a) ? double(std::get<qint64>(a)) : std::get<double>(a),
                     std::holds_alternative<qint64>(b) ? double(std::get<qint64>(b)) : std::get<double>(b));
    case 2:
        return compareCodePoints(std::get<QString>(a), std::get<QString>(b));
    default:
        return three(std::get<QByteArray>(a), std::get<QByteArray>(b));
    }
}

} // namespace tirn
