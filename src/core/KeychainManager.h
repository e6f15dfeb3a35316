#pragma once

#include "base/Expected.h"
#include "base/KeychainError.h"
#include "base/KeychainKey.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace tirn {

class SecretStore;

// The one place where secrets live: provider API keys, the key-backup password and each
// paired phone's secret, as items of the desktop's secret store under one service name.
// Every call is synchronous and may be made from any thread.
//
// It also keeps the items of the nine `KeychainKey` accounts as last loaded, saved or deleted
// through it, for the screens that only need to know which keys exist. A request reads its
// key anew (`reloadCache`), so a key changed or removed by another program is the one used
// next; a keyring that could not answer is left alone for a while, so a locked one asks for
// its password once, not at every request. `read` always asks the store itself.
class KeychainManager {
public:
    struct CachedItem {
        enum class State { unknown, missing, present };
        State state = State::unknown;
        QByteArray bytes;
    };
    // After a failed load, the cache does not ask the keyring again for this long (unless a save
    // or `forgetCachedItems` comes first).
    static constexpr std::chrono::seconds failedLoadPause{60};

    // The instance of the whole run, over the session's Secret Service (or the store set by
    // `setSharedSecretStore`).
    static KeychainManager& shared();
    // Replaces the store behind `shared()`, e.g. with a FakeSecretStore in tests of other parts.
    static void setSharedSecretStore(std::shared_ptr<SecretStore> store);

    // The cache of every keychain is forgotten when "Tirn.SecretsKeysRestored" is posted.
    explicit KeychainManager(std::shared_ptr<SecretStore> store);
    ~KeychainManager();
    KeychainManager(const KeychainManager&) = delete;
    KeychainManager& operator=(const KeychainManager&) = delete;

    static constexpr const char* service = "com.quinlox.Murmelbrook.keychain";
    // A paired phone's account is this prefix followed by the phone's identifier.
    static constexpr const char* phoneSecretAccountPrefix = "murmelbrook.helper.phoneSecret.";

    // Text secrets are stored as their UTF-8 bytes. An empty text is stored, not deleted.
    Expected<void, KeychainError> save(const QString& text, KeychainKey key) const;
    Expected<void, KeychainError> saveData(const QByteArray& bytes, KeychainKey key) const;
    Expected<void, KeychainError> saveDataForAccount(const QByteArray& bytes, const QString& account) const;

    // Absent when there is no such item; an error when the store could not tell (no Secret
    // Service, a locked collection…). Never treat that error as "no key" where data could be lost.
    Expected<std::optional<QByteArray>, KeychainError> read(KeychainKey key) const;
    // The key as text; an absent item and a failed read both give nothing. For callers that
    // only need a key to make a request.
    std::optional<QString> readText(KeychainKey key) const;
    // Absent when there is no item or the lookup fails for any reason.
    std::optional<QByteArray> readAccount(const QString& account) const;
    // As `read`, for any account: a missing item is told from a store that cannot answer.
    Expected<std::optional<QByteArray>, KeychainError> readAccountItem(const QString& account) const;

    // The store's status; removing a missing item gives `secret_status::itemNotFound`.
    std::int32_t deleteKey(KeychainKey key) const;
    std::int32_t deleteAccount(const QString& account) const;

    // The cached item; `unknown` until a load has seen it.
    CachedItem cachedItem(KeychainKey key) const;
    // The accounts that the cache holds an item for.
    QSet<KeychainKey> cachedSavedKeys() const;
    // Reads every item of the service in one conversation and caches the accounts not known
    // yet. Blocks: call it off the main thread. Loads run one at a time, and one that comes
    // after a complete load, or within `failedLoadPause` of a failed one, reads nothing.
    Expected<void, KeychainError> loadCache() const;
    // Reads every item of the service again, whatever the cache holds, so that the cache tells
    // what the keyring holds now (other programs may change it). An item saved or deleted
    // through this keychain while the read ran keeps that newer state. Blocks: call it off the
    // main thread. Within `failedLoadPause` of a failed read it reads nothing and fails.
    Expected<void, KeychainError> reloadCache() const;
    // Makes every account unknown again (keys were restored behind the cache's back).
    void forgetCachedItems() const;

private:
    std::shared_ptr<SecretStore> store() const;
    void remember(KeychainKey key, CachedItem item) const;
    void remember(const QString& account, CachedItem item) const;
    // One conversation reading every item of the service into the cache: all of them, or only
    // the accounts not known yet.
    Expected<void, KeychainError> readItems(bool everyItem) const;

    mutable std::mutex m_mutex;
    std::shared_ptr<SecretStore> m_store;

    QMetaObject::Connection m_restoredConnection;
    mutable std::mutex m_loadMutex; // held for a whole load, so a second one waits and reads nothing
    mutable std::mutex m_cacheMutex;
    mutable QHash<KeychainKey, CachedItem> m_cache;
    mutable quint64 m_cacheGeneration = 0;
    // Every change of a cached item is numbered, so a reload tells which items changed under it.
    mutable quint64 m_changeCount = 0;
    mutable QHash<KeychainKey, quint64> m_changedAt;
    struct FailedLoad {
        std::chrono::steady_clock::time_point at;
        std::int32_t status;
    };
    mutable std::optional<FailedLoad> m_failedLoad;
};

} // namespace tirn
