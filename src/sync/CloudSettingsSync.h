#pragma once

#include "base/SettingsValue.h"

#include <QString>
#include <memory>
#include <optional>

namespace tirn {

class UbiquitousKeyValueStore;

// Mirrors selected settings into the cross-device key-value store.
class CloudSettingsSync {
public:
    static CloudSettingsSync& shared();

    // Called by the typed shared-settings setters for mirrored keys, after the local write.
    void mirrorLocalChange(const std::optional<SettingsValue>& value, const QString& key);
    // Records the time of the exchange and posts "Tirn.CloudSettingsDidSync".
    void markSynced();

    std::shared_ptr<UbiquitousKeyValueStore> keyValueStore() const;
    void setKeyValueStore(std::shared_ptr<UbiquitousKeyValueStore> store);

private:
    CloudSettingsSync();
    std::shared_ptr<UbiquitousKeyValueStore> m_kvStore;
};

} // namespace tirn
