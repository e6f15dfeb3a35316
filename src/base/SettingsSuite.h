#pragma once

#include "base/SettingsValue.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace tirn {

// A typed key-value settings store kept in one JSON file. Values carry their type, and a
// value read as another type is absent. Every access reads the file again, so writes by
// another process or component are seen at once; writes replace the file atomically
// (mode 0600). Safe to use from any thread.
class SettingsSuite {
public:
    explicit SettingsSuite(QString filePath);

    // The standard suite of this application.
    static SettingsSuite standard();
    // The application-group suite, or nothing when its folder cannot be written.
    static std::optional<SettingsSuite> group();

    const QString& filePath() const { return m_path; }

    std::optional<SettingsValue> value(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> real(const QString& key) const; // integers read as numbers too
    std::optional<bool> boolean(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QStringList> stringArray(const QString& key) const;
    bool contains(const QString& key) const { return value(key).has_value(); }
    QStringList keys() const;

    // An absent value removes the key.
    void setValue(const QString& key, const std::optional<SettingsValue>& value) const;
    void setInteger(const QString& key, std::optional<qint64> v) const;
    void setReal(const QString& key, std::optional<double> v) const;
    void setBoolean(const QString& key, std::optional<bool> v) const;
    void setString(const QString& key, const std::optional<QString>& v) const;
    void setData(const QString& key, const std::optional<QByteArray>& v) const;
    void setStringArray(const QString& key, const std::optional<QStringList>& v) const;
    void remove(const QString& key) const { setValue(key, std::nullopt); }
    // Several keys in one replacement of the file (an absent value removes its key).
    void setValues(const QList<QPair<QString, std::optional<SettingsValue>>>& values) const;

    // A value as the file holds it ({"type", "value"}), and back; nothing for anything else.
    static QJsonObject encodeValue(const SettingsValue& value);
    static std::optional<SettingsValue> decodeValue(const QJsonValue& entry);

    // Writes are immediate; kept for callers that ask for it.
    bool synchronize() const { return true; }

private:
    QString m_path;
};

} // namespace tirn
