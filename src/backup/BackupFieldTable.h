#pragma once

#include "backup/BackupCodingError.h"
#include "backup/BackupJsonWriter.h"
#include "backup/BackupValueForms.h"
#include "base/DebugLog.h"
#include "base/Expected.h"
#include "model/RecordValueRanges.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace tirn {

// The members of one entry type of the exchange document, in declaration order: key, and
// how the value is written and read. A member's C++ type gives its JSON form (QUuid an
// identifier, QDateTime a date, QByteArray Base64…); an std::optional member is one the
// document may leave out, and is never written as null. Tables are built once and only
// read afterwards, from any thread.
template <typename T>
struct BackupField {
    QString key;
    // Writes key and value, or nothing for an absent optional; false for a number that is
    // not finite.
    std::function<bool(const T&, BackupJsonWriter&)> write;
    // `value` is undefined when the member is missing. The error's path is the table's to set.
    std::function<std::optional<BackupCodingError>(T&, const QJsonValue& value)> read;
};

namespace backup_value {

inline bool write(BackupJsonWriter& w, const QString& v)
{
    w.string(v);
    return true;
}
inline bool write(BackupJsonWriter& w, bool v)
{
    w.boolean(v);
    return true;
}
inline bool write(BackupJsonWriter& w, qint64 v)
{
    w.integer(v);
    return true;
}
inline bool write(BackupJsonWriter& w, double v)
{
    return w.number(v);
}
inline bool write(BackupJsonWriter& w, const QDateTime& v)
{
    w.string(BackupValueForms::formatDate(v));
    return true;
}
inline bool write(BackupJsonWriter& w, const QUuid& v)
{
    w.string(BackupValueForms::formatUuid(v));
    return true;
}
inline bool write(BackupJsonWriter& w, const QByteArray& v)
{
    w.string(BackupValueForms::formatBase64(v));
    return true;
}

inline std::optional<BackupCodingError> read(const QJsonValue& v, QString& out, const QString& path)
{
    if (!v.isString())
        return BackupCodingError::typeMismatch(path, "string");
    out = v.toString();
    return std::nullopt;
}

inline std::optional<BackupCodingError> read(const QJsonValue& v, bool& out, const QString& path)
{
    if (!v.isBool())
        return BackupCodingError::typeMismatch(path, "boolean");
    out = v.toBool();
    return std::nullopt;
}

inline std::optional<BackupCodingError> read(const QJsonValue& v, qint64& out, const QString& path)
{
    if (!v.isDouble())
        return BackupCodingError::typeMismatch(path, "integer");
    // Two different fallbacks agree only when the number is a whole qint64.
    const qint64 a = v.toInteger(0), b = v.toInteger(1);
    if (a != b)
        return BackupCodingError::notAnInteger(path);
    out = a;
    return std::nullopt;
}

inline std::optional<BackupCodingError> read(const QJsonValue& v, double& out, const QString& path)
{
    if (!v.isDouble())
        return BackupCodingError::typeMismatch(path, "number");
    out = v.toDouble();
    return std::nullopt;
}

inline std::optional<BackupCodingError> read(const QJsonValue& v, QDateTime& out, const QString& path)
{
    if (!v.isString())
        return BackupCodingError::typeMismatch(path, "date string");
    const QString text = v.toString();
    auto date = BackupValueForms::parseDate(text);
    if (!date)
        return BackupCodingError::invalidDate(path, text);
    out = *date;
    return std::nullopt;
}

inline std::optional<BackupCodingError> read(const QJsonValue& v, QUuid& out, const QString& path)
{
    if (!v.isString())
        return BackupCodingError::typeMismatch(path, "UUID string");
    auto id = BackupValueForms::parseUuid(v.toString());
    if (!id)
        return BackupCodingError::invalidIdentifier(path);
    out = *id;
    return std::nullopt;
}

inline std::optional<BackupCodingError> read(const QJsonValue& v, QByteArray& out, const QString& path)
{
    if (!v.isString())
        return BackupCodingError::typeMismatch(path, "Base64 string");
    auto bytes = BackupValueForms::parseBase64(v.toString());
    if (!bytes)
        return BackupCodingError::invalidBase64(path);
    out = std::move(*bytes);
    return std::nullopt;
}

// What a number the writer cannot write becomes: the nearest one it can.
inline double writable(double v)
{
    if (std::isnan(v))
        return 0;
    return std::clamp(v, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
}

// The limits of a counting, cost or duration member are the records' own.
template <typename N>
std::optional<BackupCodingError> checkRange(const std::optional<std::pair<double, double>>& range, N value)
{
    if (range && !(double(value) >= range->first && double(value) <= range->second))
        return BackupCodingError::outOfRange(QString(), range->first, range->second);
    return std::nullopt;
}

template <typename V>
struct IsOptional : std::false_type {
};
template <typename V>
struct IsOptional<std::optional<V>> : std::true_type {
};

} // namespace backup_value

template <typename T, typename V>
BackupField<T> backupField(const char* key, V T::*member)
{
    BackupField<T> f;
    f.key = QString::fromLatin1(key);
    const QByteArray name = BackupJsonWriter::encodeKey(f.key);
    [[maybe_unused]] const auto range = RecordValueRanges::allowed(f.key);
    if constexpr (backup_value::IsOptional<V>::value) {
        f.write = [member, name](const T& entry, BackupJsonWriter& w) {
            const auto& value = entry.*member;
            if (!value)
                return true;
            w.encodedKey(name);
            if constexpr (std::is_same_v<typename V::value_type, double>)
                return backup_value::write(w, backup_value::writable(*value)) && std::isfinite(*value);
            else
                return backup_value::write(w, *value);
        };
        f.read = [member, range](T& entry, const QJsonValue& v) -> std::optional<BackupCodingError> {
            if (v.isUndefined() || v.isNull()) {
                (entry.*member).reset();
                return std::nullopt;
            }
            typename V::value_type value{};
            if (auto error = backup_value::read(v, value, QString()))
                return error;
            if constexpr (std::is_arithmetic_v<typename V::value_type>) {
                if (auto error = backup_value::checkRange(range, value))
                    return error;
            }
            entry.*member = std::move(value);
            return std::nullopt;
        };
    } else {
        f.write = [member, name](const T& entry, BackupJsonWriter& w) {
            w.encodedKey(name);
            if constexpr (std::is_same_v<V, double>)
                return backup_value::write(w, backup_value::writable(entry.*member)) && std::isfinite(entry.*member);
            else
                return backup_value::write(w, entry.*member);
        };
        f.read = [member, range](T& entry, const QJsonValue& v) -> std::optional<BackupCodingError> {
            if (v.isUndefined())
                return BackupCodingError::keyNotFound(QString());
            if (v.isNull())
                return BackupCodingError::valueNotFound(QString());
            if (auto error = backup_value::read(v, entry.*member, QString()))
                return error;
            if constexpr (std::is_arithmetic_v<V> && !std::is_same_v<V, bool>)
                return backup_value::checkRange(range, entry.*member);
            return std::nullopt;
        };
    }
    return f;
}

template <typename T>
class BackupFieldTable {
public:
    explicit BackupFieldTable(std::vector<BackupField<T>> fields) : m_fields(std::move(fields))
    {
        for (size_t i = 0; i < m_fields.size(); ++i)
            m_writeOrder.push_back(i);
        // Members appear in key order, whatever the declaration order.
        std::sort(m_writeOrder.begin(), m_writeOrder.end(),
                  [this](size_t a, size_t b) { return m_fields[a].key < m_fields[b].key; });
    }

    // `list` and `index` name the entry in an error ("usage[2]"); a negative index names a
    // member that is no list element ("stats").
    Expected<void, BackupCodingError> write(const T& entry, BackupJsonWriter& w, const QString& list,
                                            qsizetype index) const
    {
        w.beginObject();
        for (const size_t i : m_writeOrder) {
            // A number the document cannot hold is written as the nearest one it can: one bad
            // value must not stop every later export.
            if (!m_fields[i].write(entry, w))
                debugLog(QStringLiteral("BACKUP nombre non fini ramené au plus proche écrivable : ")
                             + elementPath(list, index) + QLatin1Char('.') + m_fields[i].key,
                         QStringLiteral("FLOW"));
        }
        w.endObject();
        return {};
    }

    Expected<T, BackupCodingError> read(const QJsonValue& value, const QString& path) const
    {
        if (!value.isObject())
            return unexpected(BackupCodingError::typeMismatch(path, "object"));
        const QJsonObject object = value.toObject();
        T entry{};
        for (const auto& field : m_fields) {
            if (auto error = field.read(entry, object.value(field.key))) {
                error->codingPath = path + QLatin1Char('.') + field.key;
                return unexpected(std::move(*error));
            }
        }
        return entry;
    }

    const std::vector<BackupField<T>>& fields() const { return m_fields; }

    static QString elementPath(const QString& list, qsizetype index)
    {
        return index < 0 ? list : list + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
    }

private:
    std::vector<BackupField<T>> m_fields;
    std::vector<size_t> m_writeOrder;
};

} // namespace tirn
