#pragma once

#include "base/SettingsValue.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace tirn {

class SettingsFile;

// A typed key-value settings store kept in one JSON file. Values carry their type, and a
// value read as another type is absent. Safe to use from any thread, and cheap to copy.
//
// The values are in memory, one copy per file shared by every suite of the process
// (`SettingsFile`): a read reaches no file unless the file changed. Each read compares the
// file's inode, size and modification time (to the nanosecond) with those of that copy, so a
// replacement by another process is seen by the next read (while this process replaces the
// file itself, from the end of that replacement). A write changes the copy and posts
// "Tirn.SettingsDidChange" at once, then returns: the file is replaced atomically (mode 0600,
// compact JSON) on the settings' writer thread (`SettingsWriter`), several writes made while the
// disk is slow going in one replacement. A failed replacement is logged once, reported to
// `SettingsWriteStatus` for the screens, and tried again at the next write; `synchronize` waits
// for the file.
class SettingsSuite {
public:
    explicit SettingsSuite(QString filePath);

    // The standard suite of this application.
    static SettingsSuite standard();
    // The application-group suite, or nothing when its folder cannot be written.
    static std::optional<SettingsSuite> group();

    const QString& filePath() const;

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

    // Waits until the file holds everything set so far (trying a failed replacement again): for
    // whoever hands the file to another process or reads it from the disk. False when the file
    // could not be written. Blocks on the disk: never on the main thread during the run.
    bool synchronize() const;
    // The same for every settings file of the process, until `until` at the latest: the end of
    // the run.
    static bool synchronizeAll(
        std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());

private:
    std::shared_ptr<SettingsFile> m_file;
};

} // namespace tirn
