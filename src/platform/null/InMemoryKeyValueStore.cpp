/*
 * Keeps settings in a hash and logs the key of each write, with one mutex guarding the values, the
 * log and the synchronize counter. Readers get copies, so nothing they hold refers to guarded
 * state after the lock is released.
 */
#include "platform/null/InMemoryKeyValueStore.h"

namespace tirn {

std::optional<SettingsValue> InMemoryKeyValueStore::object(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void InMemoryKeyValueStore::set(const QString& key, const SettingsValue& value)
{
    std::lock_guard lock(m_mutex);
    m_values.insert(key, value);
    // Appended on each call, so setting one key twice lists it twice.
    m_written.append(key);
}

void InMemoryKeyValueStore::remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_values.remove(key);
    // Logged even when the key was not stored.
    m_written.append(key);
}

bool InMemoryKeyValueStore::synchronize()
{
    std::lock_guard lock(m_mutex);
    ++m_syncs;
    return true;
}

QStringList InMemoryKeyValueStore::writtenKeys() const
{
    std::lock_guard lock(m_mutex);
    return m_written;
}

int InMemoryKeyValueStore::synchronizeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_syncs;
}

} // namespace tirn
