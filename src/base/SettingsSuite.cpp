#include "base/SettingsSuite.h"

#include "base/AppPaths.h"
#include "base/NotificationCenter.h"
#include "base/SettingsFile.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace tirn {

std::optional<SettingsValue> SettingsSuite::decodeValue(const QJsonValue& entry)
{
    if (!entry.isObject())
        return std::nullopt;
    const QJsonObject o = entry.toObject();
    const QString type = o.value(QStringLiteral("type")).toString();
    const QJsonValue v = o.value(QStringLiteral("value"));
    if (type == QLatin1String("int") && v.isDouble()) {
        // A fraction or a number beyond 64 bits is no integer.
        const double d = v.toDouble();
        if (std::trunc(d) != d || !(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
            return std::nullopt;
        return SettingsValue(qint64(d));
    }
    if (type == QLatin1String("int") && v.isString()) { // large integers keep their precision
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        return ok ? std::optional<SettingsValue>(SettingsValue(n)) : std::nullopt;
    }
    if (type == QLatin1String("double") && v.isDouble())
        return SettingsValue(v.toDouble());
    if (type == QLatin1String("bool") && v.isBool())
        return SettingsValue(v.toBool());
    if (type == QLatin1String("string") && v.isString())
        return SettingsValue(v.toString());
    if (type == QLatin1String("data") && v.isString())
        return SettingsValue(QByteArray::fromBase64(v.toString().toLatin1()));
    if (type == QLatin1String("array") && v.isArray()) {
        // An array holding anything but text is not a text array at all.
        QStringList list;
        for (const QJsonValue& item : v.toArray()) {
            if (!item.isString())
                return std::nullopt;
            list.append(item.toString());
        }
        return SettingsValue(list);
    }
    return std::nullopt;
}

QJsonObject SettingsSuite::encodeValue(const SettingsValue& value)
{
    QJsonObject o;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, qint64>) {
                o.insert(QStringLiteral("type"), QStringLiteral("int"));
                if (v > (qint64(1) << 53) || v < -(qint64(1) << 53))
                    o.insert(QStringLiteral("value"), QString::number(v));
                else
                    o.insert(QStringLiteral("value"), double(v));
            } else if constexpr (std::is_same_v<T, double>) {
                o.insert(QStringLiteral("type"), QStringLiteral("double"));
                o.insert(QStringLiteral("value"), v);
            } else if constexpr (std::is_same_v<T, bool>) {
                o.insert(QStringLiteral("type"), QStringLiteral("bool"));
                o.insert(QStringLiteral("value"), v);
            } else if constexpr (std::is_same_v<T, QString>) {
                o.insert(QStringLiteral("type"), QStringLiteral("string"));
                o.insert(QStringLiteral("value"), v);
            } else if constexpr (std::is_same_v<T, QStringList>) {
                o.insert(QStringLiteral("type"), QStringLiteral("array"));
                o.insert(QStringLiteral("value"), QJsonArray::fromStringList(v));
            } else {
                o.insert(QStringLiteral("type"), QStringLiteral("data"));
                o.insert(QStringLiteral("value"), QString::fromLatin1(v.toBase64()));
            }
        },
        value);
    return o;
}

SettingsSuite::SettingsSuite(QString filePath) : m_file(SettingsFile::forPath(filePath))
{
}

const QString& SettingsSuite::filePath() const
{
    return m_file->path();
}

SettingsSuite SettingsSuite::standard()
{
    AppPaths::ensureDir(AppPaths::appConfigDir());
    return SettingsSuite(AppPaths::standardSettingsFile());
}

std::optional<SettingsSuite> SettingsSuite::group()
{
    const QString dir = AppPaths::appConfigDir();
    if (!AppPaths::ensureDir(dir) || !QFileInfo(dir).isWritable())
        return std::nullopt;
    const QString path = AppPaths::groupSettingsFile();
    const QFileInfo file(path);
    if (file.exists() && (!file.isFile() || !file.isWritable()))
        return std::nullopt;
    return SettingsSuite(path);
}

std::optional<SettingsValue> SettingsSuite::value(const QString& key) const
{
    return decodeValue(m_file->value(key));
}

QStringList SettingsSuite::keys() const
{
    return m_file->keys();
}

std::optional<qint64> SettingsSuite::integer(const QString& key) const
{
    const auto v = value(key);
    if (v && std::holds_alternative<qint64>(*v))
        return std::get<qint64>(*v);
    return std::nullopt;
}

std::optional<double> SettingsSuite::real(const QString& key) const
{
    const auto v = value(key);
    if (v && std::holds_alternative<double>(*v))
        return std::get<double>(*v);
    if (v && std::holds_alternative<qint64>(*v))
        return double(std::get<qint64>(*v));
    return std::nullopt;
}

std::optional<bool> SettingsSuite::boolean(const QString& key) const
{
    const auto v = value(key);
    if (v && std::holds_alternative<bool>(*v))
        return std::get<bool>(*v);
    return std::nullopt;
}

std::optional<QString> SettingsSuite::string(const QString& key) const
{
    const auto v = value(key);
    if (v && std::holds_alternative<QString>(*v))
        return std::get<QString>(*v);
    return std::nullopt;
}

std::optional<QByteArray> SettingsSuite::data(const QString& key) const
{
    const auto v = value(key);
    if (v && std::holds_alternative<QByteArray>(*v))
        return std::get<QByteArray>(*v);
    return std::nullopt;
}

std::optional<QStringList> SettingsSuite::stringArray(const QString& key) const
{
    const auto v = value(key);
    if (v && std::holds_alternative<QStringList>(*v))
        return std::get<QStringList>(*v);
    return std::nullopt;
}

void SettingsSuite::setValue(const QString& key, const std::optional<SettingsValue>& value) const
{
    setValues({{key, value}});
}

void SettingsSuite::setValues(const QList<QPair<QString, std::optional<SettingsValue>>>& values) const
{
    SettingsFile::Changes changes;
    changes.reserve(values.size());
    for (const auto& [key, value] : values)
        changes.append({key, value ? std::optional<QJsonValue>(encodeValue(*value)) : std::nullopt});
    const QStringList changed = m_file->apply(changes);
    for (const QString& key : changed)
        NotificationCenter::instance().post(NotificationCenter::settingsDidChange,
                                            {{QStringLiteral("file"), m_file->path()}, {QStringLiteral("key"), key}});
}

bool SettingsSuite::synchronize() const
{
    return m_file->synchronize();
}

bool SettingsSuite::synchronizeAll(std::chrono::steady_clock::time_point until)
{
    return SettingsFile::synchronizeAll(until);
}

void SettingsSuite::setInteger(const QString& key, std::optional<qint64> v) const
{
    setValue(key, v ? std::optional<SettingsValue>(*v) : std::nullopt);
}
void SettingsSuite::setReal(const QString& key, std::optional<double> v) const
{
    setValue(key, v ? std::optional<SettingsValue>(*v) : std::nullopt);
}
void SettingsSuite::setBoolean(const QString& key, std::optional<bool> v) const
{
    setValue(key, v ? std::optional<SettingsValue>(*v) : std::nullopt);
}
void SettingsSuite::setString(const QString& key, const std::optional<QString>& v) const
{
    setValue(key, v ? std::optional<SettingsValue>(*v) : std::nullopt);
}
void SettingsSuite::setData(const QString& key, const std::optional<QByteArray>& v) const
{
    setValue(key, v ? std::optional<SettingsValue>(*v) : std::nullopt);
}

void SettingsSuite::setStringArray(const QString& key, const std::optional<QStringList>& v) const
{
    setValue(key, v ? std::optional<SettingsValue>(*v) : std::nullopt);
}

} // namespace tirn
