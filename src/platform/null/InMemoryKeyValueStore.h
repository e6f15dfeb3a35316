#pragma once

#include "platform/UbiquitousKeyValueStore.h"

#include <QHash>
#include <QStringList>

#include <mutex>

namespace tirn {

// A key-value store that lives in memory only; it stands in for the cross-device store
// until a real transport exists, and records what it was asked to do.
class InMemoryKeyValueStore : public UbiquitousKeyValueStore {
public:
    std::optional<SettingsValue> object(const QString& key) const override;
    void set(const QString& key, const SettingsValue& value) override;
    void remove(const QString& key) override;
    bool synchronize() override;

    QStringList writtenKeys() const; // every set or remove, in order
    int synchronizeCount() const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, SettingsValue> m_values;
    QStringList m_written;
    int m_syncs = 0;
};

} // namespace tirn
