#pragma once

#include "base/SettingsValue.h"

#include <QString>
#include <optional>

namespace tirn {

// The key-value store that carries mirrored settings to the user's other devices.
class UbiquitousKeyValueStore {
public:
    virtual ~UbiquitousKeyValueStore() = default;
    virtual std::optional<SettingsValue> object(const QString& key) const = 0;
    virtual void set(const QString& key, const SettingsValue& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual bool synchronize() = 0;
};

} // namespace tirn
