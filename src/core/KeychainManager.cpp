#include "core/KeychainManager.h"

#include "platform/LibsecretSecretStore.h"
#include "platform/SecretStore.h"

namespace tirn {

KeychainManager& KeychainManager::shared()
{
    static KeychainManager manager(std::make_shared<LibsecretSecretStore>());
    return manager;
}

void KeychainManager::setSharedSecretStore(std::shared_ptr<SecretStore> store)
{
    KeychainManager& manager = shared();
    std::lock_guard lock(manager.m_mutex);
    manager.m_store = std::move(store);
}

KeychainManager::KeychainManager(std::shared_ptr<SecretStore> store) : m_store(std::move(store)) {}

std::shared_ptr<SecretStore> KeychainManager::store() const
{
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
    return {};
}

Expected<std::optional<QByteArray>, KeychainError> KeychainManager::read(KeychainKey key) const
{
    QByteArray bytes;
    const std::int32_t status = store()->lookup(QString::fromLatin1(service), keychain_key::rawValue(key), bytes);
    if (status == secret_status::itemNotFound)
        return std::optional<QByteArray>();
    if (status != secret_status::success)
        return unexpected(KeychainError::readFailed(status));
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
    QByteArray bytes;
    if (store()->lookup(QString::fromLatin1(service), account, bytes) != secret_status::success)
        return std::nullopt;
    return bytes;
}

std::int32_t KeychainManager::deleteKey(KeychainKey key) const
{
    return deleteAccount(keychain_key::rawValue(key));
}

std::int32_t KeychainManager::deleteAccount(const QString& account) const
{
    return store()->remove(QString::fromLatin1(service), account);
}

} // namespace tirn
