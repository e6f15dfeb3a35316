#pragma once

#include "base/SettingsValue.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tirn {

// The key-value store that carries mirrored settings to the user's other devices.
class UbiquitousKeyValueStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~UbiquitousKeyValueStore() override = default;
    virtual std::optional<SettingsValue> object(const QString& key) const = 0;
    virtual void set(const QString& key, const SettingsValue& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual bool synchronize() = 0;

Q_SIGNALS:
    // Values changed by another device; an empty list means "any key may have changed".
    void changedExternally(const QStringList& keys);
};

} // namespace tirn
