#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QPair>

#include <condition_variable>
#include <mutex>

namespace tirn {

// A secret store in memory, for tests of the parts that use the keychain. It can play a
// store that cannot be reached or stays locked: every call then fails with that status.
class FakeSecretStore : public SecretStore {
public:
    std::int32_t update(const QString& service, const QString& account, const QByteArray& bytes) override;
    std::int32_t add(const QString& service, const QString& account, const QByteArray& bytes) override;
    std::int32_t lookup(const QString& service, const QString& account, QByteArray& bytes) override;
    std::int32_t lookupAll(const QString& service, QHash<QString, QByteArray>& items) override;
    std::int32_t remove(const QString& service, const QString& account) override;

    // `secret_status::success` makes the store work again.
    void setFailure(std::int32_t status);
    int itemCount() const;
    // How many times the store was read (`lookup` and `lookupAll`), failed reads included.
    int readCount() const;
    // While held, reads wait, as a keyring does while it asks for its password.
    void holdReads(bool held);

private:
    using Address = QPair<QString, QString>;
    mutable std::mutex m_mutex;
    QHash<Address, QByteArray> m_items;
    std::int32_t m_failure = secret_status::success;
    int m_reads = 0;
    bool m_readsHeld = false;
    std::condition_variable m_readsReleased;
};

} // namespace tirn
