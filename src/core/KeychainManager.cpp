/*
 * Keeps secrets in the desktop's secret store and mirrors what it answers for the known keys in a
 * cache with its own mutex. Saves, single reads and deletes ask the store first and then hand the
 * outcome to remember, while loadCache and reloadCache share readItems, which fills the cache from
 * one bulk lookup. The cache lock is not held while the store is asked, so a generation and a
 * change number tell readItems afterwards which parts of its answer are still current.
 */
#include "core/KeychainManager.h"

#include "base/NotificationCenter.h"
#include "platform/PlatformLoader.h"
#include "platform/SecretStore.h"

namespace tirn {

KeychainManager& KeychainManager::shared()
{
    // Built on the first call; C++ runs this initialisation once even when several threads arrive
    // together.
    static KeychainManager manager(PlatformLoader::shared().secretStore());
    return manager;
}

void KeychainManager::setSharedSecretStore(std::shared_ptr<SecretStore> store)
{
    KeychainManager& manager = shared();
    {
        std::lock_guard lock(manager.m_mutex);
        manager.m_store = std::move(store);
    }
    // The cached items came from the old store. Forgetting also raises the generation, so items
    // from a bulk read still running against that store are not cached.
    manager.forgetCachedItems();
}

KeychainManager::KeychainManager(std::shared_ptr<SecretStore> store) : m_store(std::move(store))
{
    // Direct: the cache is forgotten before the poster goes on, on whichever thread it runs,
    // so nobody reads a key from before the restore once it is announced.
    m_restoredConnection =
        QObject::connect(&NotificationCenter::instance(), &NotificationCenter::posted, [this](const QString& name) {
            if (name == NotificationCenter::secretsKeysRestored)
                forgetCachedItems();
        });
}

KeychainManager::~KeychainManager()
{
    // The lambda captures this and was connected without a context object, so Qt would not drop
    // the connection by itself.
    QObject::disconnect(m_restoredConnection);
}

std::shared_ptr<SecretStore> KeychainManager::store() const
{
    // The copy keeps the store alive for the caller even if setSharedSecretStore replaces it
    // meanwhile, and lets the caller talk to it with the mutex released.
    std::lock_guard lock(m_mutex);
    return m_store;
}

Expected<void, KeychainError> KeychainManager::save(const QString& text, KeychainKey key) const
{
    return saveData(text.toUtf8(), key);
}

Expected<void, KeychainError> KeychainManager::saveData(const QByteArray& bytes, KeychainKey key) const
{
    return saveDataForAccount(bytes, keychain_key::rawValue(key));
}

Expected<void, KeychainError> KeychainManager::saveDataForAccount(const QByteArray& bytes, const QString& account) const
{
    // Update first and add only a missing item, so an address never holds two items.
    const auto secrets = store();
    const QString serviceName = QString::fromLatin1(service);
    std::int32_t status = secrets->update(serviceName, account, bytes);
    if (status == secret_status::itemNotFound)
        status = secrets->add(serviceName, account, bytes);
    if (status != secret_status::success)
        return unexpected(KeychainError::saveFailed(status));
    // Reached only once the store has accepted the bytes; a failed save leaves the cache as it
    // was.
    remember(account, CachedItem{CachedItem::State::present, bytes});
    return {};
}

Expected<std::optional<QByteArray>, KeychainError> KeychainManager::read(KeychainKey key) const
{
    return readAccountItem(keychain_key::rawValue(key));
}

Expected<std::optional<QByteArray>, KeychainError> KeychainManager::readAccountItem(const QString& account) const
{
    QByteArray bytes;
    const std::int32_t status = store()->lookup(QString::fromLatin1(service), account, bytes);
    // A missing item is an answer, not a failure: it is cached as missing and returned as a
    // success holding nothing.
    if (status == secret_status::itemNotFound) {
        remember(account, CachedItem{CachedItem::State::missing, {}});
        return std::optional<QByteArray>();
    }
    if (status != secret_status::success)
        return unexpected(KeychainError::readFailed(status));
    // The cache takes its copy here, before the bytes are moved into the result.
    remember(account, CachedItem{CachedItem::State::present, bytes});
    return std::optional<QByteArray>(std::move(bytes));
}

std::optional<QString> KeychainManager::readText(KeychainKey key) const
{
    auto result = read(key);
    if (!result || !result.value())
        return std::nullopt;
    return QString::fromUtf8(*result.value());
}

std::optional<QByteArray> KeychainManager::readAccount(const QString& account) const
{
    auto result = readAccountItem(account);
    if (!result)
        return std::nullopt;
    return std::move(result.value());
}

std::int32_t KeychainManager::deleteKey(KeychainKey key) const
{
    return deleteAccount(keychain_key::rawValue(key));
}

std::int32_t KeychainManager::deleteAccount(const QString& account) const
{
    const std::int32_t status = store()->remove(QString::fromLatin1(service), account);
    // Both statuses mean that the account now holds nothing. After any other one the item may
    // still exist, so the cache keeps its state.
    if (status == secret_status::success || status == secret_status::itemNotFound)
        remember(account, CachedItem{CachedItem::State::missing, {}});
    return status;
}

void KeychainManager::remember(const QString& account, CachedItem item) const
{
    // Accounts that are no KeychainKey, such as a paired phone's, have no place in the cache and
    // are dropped here.
    if (const std::optional<KeychainKey> key = keychain_key::fromRawValue(account))
        remember(*key, std::move(item));
}

void KeychainManager::remember(KeychainKey key, CachedItem item) const
{
    std::lock_guard lock(m_cacheMutex);
    m_cache.insert(key, std::move(item));
    // Numbers start at 1, so the 0 that a lookup gives for an absent key means "never changed".
    m_changedAt.insert(key, ++m_changeCount);
    // The keyring answered, so it is open: a later load may ask it again.
    m_failedLoad.reset();
}

KeychainManager::CachedItem KeychainManager::cachedItem(KeychainKey key) const
{
    std::lock_guard lock(m_cacheMutex);
    // A key that is not in the cache gives a default item, whose state is unknown.
    return m_cache.value(key);
}

// Unknown accounts are left out like missing ones, so an empty set before a load does not prove
// that nothing is saved.
QSet<KeychainKey> KeychainManager::cachedSavedKeys() const
{
    std::lock_guard lock(m_cacheMutex);
    QSet<KeychainKey> keys;
    for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it)
        if (it->state == CachedItem::State::present)
            keys.insert(it.key());
    return keys;
}

void KeychainManager::forgetCachedItems() const
{
    std::lock_guard lock(m_cacheMutex);
    m_cache.clear();
    m_failedLoad.reset();
    // Tells a bulk read under way that the cache was emptied after it started; clearing alone
    // would let it put old items back.
    ++m_cacheGeneration;
}

Expected<void, KeychainError> KeychainManager::loadCache() const
{
    return readItems(false);
}

Expected<void, KeychainError> KeychainManager::reloadCache() const
{
    return readItems(true);
}

Expected<void, KeychainError> KeychainManager::readItems(bool everyItem) const
{
    // Taken before m_cacheMutex and held through the store call. A second caller waits here, then
    // checks the cache that the first one filled.
    std::lock_guard loading(m_loadMutex);
    quint64 generation = 0;
    quint64 changesBefore = 0;
    {
        std::lock_guard lock(m_cacheMutex);
        // With a pause of 60 s, a call 59 s after the failure gets the stored status back, and one
        // at 60 s asks the store again. This holds for reloads too.
        if (m_failedLoad && std::chrono::steady_clock::now() - m_failedLoad->at < failedLoadPause)
            return unexpected(KeychainError::readFailed(m_failedLoad->status));
        bool complete = true;
        for (KeychainKey key : keychain_key::allCases())
            complete = complete && m_cache.value(key).state != CachedItem::State::unknown;
        if (complete && !everyItem)
            return {};
        // Both counters are noted under the same lock as the checks above, so a change made after
        // this point shows up as a difference later.
        generation = m_cacheGeneration;
        changesBefore = m_changeCount;
    }

    QHash<QString, QByteArray> items;
    const std::int32_t status = store()->lookupAll(QString::fromLatin1(service), items);

    std::lock_guard lock(m_cacheMutex);
    if (status != secret_status::success) {
        m_failedLoad = FailedLoad{std::chrono::steady_clock::now(), status};
        return unexpected(KeychainError::readFailed(status));
    }
    m_failedLoad.reset();
    // A forget makes what the read saw stale: the next request reads again.
    if (generation != m_cacheGeneration)
        return {};
    for (KeychainKey key : keychain_key::allCases()) {
        // A save, delete or single read during this one is newer than what it saw; a first
        // load fills only what is not known yet.
        const bool newer = m_changedAt.value(key) > changesBefore;
        // If changesBefore is 5, a save during the read is numbered 6 and stays. An account last
        // changed at 4 takes the bulk result on a reload, but on a first load only if it is still
        // unknown.
        if (newer || (!everyItem && m_cache.value(key).state != CachedItem::State::unknown))
            continue;
        const auto found = items.constFind(keychain_key::rawValue(key));
        // An account absent from the answer becomes missing rather than staying unknown, which
        // lets the next loadCache find the cache complete.
        m_cache.insert(key,
                       found == items.cend() ? CachedItem{CachedItem::State::missing, {}}
                                             : CachedItem{CachedItem::State::present, *found});
    }
    return {};
}

} // namespace tirn
