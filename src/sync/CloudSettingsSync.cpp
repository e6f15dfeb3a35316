#include "sync/CloudSettingsSync.h"

#include "base/Clock.h"
#include "base/NotificationCenter.h"
#include "base/SettingsSuite.h"
#include "model/SharedDefaultsKey.h"
#include "platform/null/InMemoryKeyValueStore.h"

#include <atomic>

namespace tirn {

namespace {
std::mutex& storeMutex()
{
    static std::mutex m;
    return m;
}
}

CloudSettingsSync::CloudSettingsSync() : m_kvStore(std::make_shared<InMemoryKeyValueStore>()) {}

CloudSettingsSync& CloudSettingsSync::shared()
{
    static CloudSettingsSync instance;
    return instance;
}

std::shared_ptr<UbiquitousKeyValueStore> CloudSettingsSync::keyValueStore() const
{
    std::lock_guard lock(storeMutex());
    return m_kvStore;
}

void CloudSettingsSync::setKeyValueStore(std::shared_ptr<UbiquitousKeyValueStore> store)
{
    std::lock_guard lock(storeMutex());
    m_kvStore = std::move(store);
}

void CloudSettingsSync::mirrorLocalChange(const std::optional<SettingsValue>& value, const QString& key)
{
    // The group suite itself decides; the standard store used as a fallback is not consulted.
    if (const auto group = SettingsSuite::group()) {
        const auto enabled = group->value(shared_defaults_key::rawValue(SharedDefaultsKey::iCloudSyncEnabled));
        if (enabled && std::holds_alternative<bool>(*enabled) && !std::get<bool>(*enabled))
            return;
    }
    const auto kv = keyValueStore();
    const auto current = kv->object(key);
    if (value) {
        if (current && sameSettingsValue(*current, *value))
            return;
        kv->set(key, *value);
    } else {
        if (!current)
            return;
        kv->remove(key);
    }
    kv->synchronize();
    markSynced();
}

void CloudSettingsSync::markSynced()
{
    if (const auto group = SettingsSuite::group())
        group->setReal(shared_defaults_key::rawValue(SharedDefaultsKey::lastSyncDate), Clock::nowSince1970());
    NotificationCenter::instance().post(NotificationCenter::cloudSettingsDidSync);
}

} // namespace tirn
