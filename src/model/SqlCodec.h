#pragma once

#include "base/SqlValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace tirn {

// How a field's C++ type is stored in a column. `decode` returns nothing when the stored
// value cannot stand for the type (NULL in a column added later, a malformed UUID): the
// field then keeps its declared default.
enum class ColumnType { integer, real, text, blob };

template <typename V>
struct SqlCodec;

template <>
struct SqlCodec<QString> {
    static constexpr ColumnType type = ColumnType::text;
    static SqlValue encode(const QString& v) { return v; }
    static std::optional<QString> decode(const SqlValue& v)
    {
        if (const auto* s = std::get_if<QString>(&v))
            return *s;
        return std::nullopt;
    }
};

// Upper-case canonical text, so that SQL and C++ order UUIDs the same way as the
// duplicate merge does.
template <>
struct SqlCodec<QUuid> {
    static constexpr ColumnType type = ColumnType::text;
    static SqlValue encode(const QUuid& v) { return v.toString(QUuid::WithoutBraces).toUpper(); }
    static std::optional<QUuid> decode(const SqlValue& v)
    {
        const auto* s = std::get_if<QString>(&v);
        if (!s)
            return std::nullopt;
        const QUuid id = QUuid::fromString(*s);
        if (id.isNull() && s->count(QLatin1Char('0')) != 32)
            return std::nullopt;
        return id;
    }
};

template <>
struct SqlCodec<bool> {
    static constexpr ColumnType type = ColumnType::integer;
    static SqlValue encode(bool v) { return qint64(v ? 1 : 0); }
    static std::optional<bool> decode(const SqlValue& v)
    {
        if (const auto* i = std::get_if<qint64>(&v))
            return *i != 0;
        return std::nullopt;
    }
};

template <>
struct SqlCodec<qint64> {
    static constexpr ColumnType type = ColumnType::integer;
    static SqlValue encode(qint64 v) { return v; }
    static std::optional<qint64> decode(const SqlValue& v)
    {
        if (const auto* i = std::get_if<qint64>(&v))
            return *i;
        if (const auto* d = std::get_if<double>(&v))
            return static_cast<qint64>(*d);
        return std::nullopt;
    }
};

template <>
struct SqlCodec<int> {
    static constexpr ColumnType type = ColumnType::integer;
    static SqlValue encode(int v) { return qint64(v); }
    static std::optional<int> decode(const SqlValue& v)
    {
        if (auto i = SqlCodec<qint64>::decode(v))
            return static_cast<int>(*i);
        return std::nullopt;
    }
};

template <>
struct SqlCodec<double> {
    static constexpr ColumnType type = ColumnType::real;
    static SqlValue encode(double v) { return v; }
    static std::optional<double> decode(const SqlValue& v)
    {
        if (const auto* d = std::get_if<double>(&v))
            return *d;
        if (const auto* i = std::get_if<qint64>(&v))
            return static_cast<double>(*i);
        return std::nullopt;
    }
};

// Milliseconds since 1970 UTC: exact for QDateTime, and ordered like the dates.
template <>
struct SqlCodec<QDateTime> {
    static constexpr ColumnType type = ColumnType::integer;
    static SqlValue encode(const QDateTime& v) { return v.isValid() ? SqlValue(v.toMSecsSinceEpoch()) : SqlValue(); }
    static std::optional<QDateTime> decode(const SqlValue& v)
    {
        if (auto ms = SqlCodec<qint64>::decode(v))
            return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
        return std::nullopt;
    }
};

template <>
struct SqlCodec<QByteArray> {
    static constexpr ColumnType type = ColumnType::blob;
    static SqlValue encode(const QByteArray& v) { return v.isNull() ? QByteArray("") : v; }
    static std::optional<QByteArray> decode(const SqlValue& v)
    {
        if (const auto* b = std::get_if<QByteArray>(&v))
            return *b;
        return std::nullopt;
    }
};

template <typename V>
struct SqlCodec<std::optional<V>> {
    static constexpr ColumnType type = SqlCodec<V>::type;
    static SqlValue encode(const std::optional<V>& v) { return v ? SqlCodec<V>::encode(*v) : SqlValue(); }
    // NULL is a value here (absent), unlike for the plain types.
    static std::optional<std::optional<V>> decode(const SqlValue& v)
    {
        if (isNull(v))
            return std::optional<V>();
        if (auto inner = SqlCodec<V>::decode(v))
            return std::optional<V>(std::move(*inner));
        return std::nullopt;
    }
};

} // namespace tirn
