#pragma once

#include "core/Expected.h"
#include "core/KeychainError.h"
#include "core/KeychainKey.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace tirn {

class SecretStore;

// The one place where secrets live: provider API keys, the key-backup password and each
// paired phone's secret, as items of the desktop's secret store under one service name.
// It keeps no copy of any secret. Every call is synchronous and may be made from any thread.
class KeychainManager {
public:
    // The instance of the whole run, over the session's Secret Service (or the store set by
    // `setSharedSecretStore`).
    static KeychainManager& shared();
    // Replaces the store behind `shared()`, e.g. with a FakeSecretStore in tests of other parts.
    static void setSharedSecretStore(std::shared_ptr<SecretStore> store);

    explicit KeychainManager(std::shared_ptr<SecretStore> store);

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

    // The store's status; removing a missing item gives `secret_status::itemNotFound`.
    std::int32_t deleteKey(KeychainKey key) const;
    std::int32_t deleteAccount(const QString& account) const;

private:
    std::shared_ptr<SecretStore> store() const;

    mutable std::mutex m_mutex;
    std::shared_ptr<SecretStore> m_store;
};

} // namespace tirn
