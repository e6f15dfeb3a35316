#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QPair>
#include <mutex>

namespace tirn {

// A secret store in memory, for tests of the parts that use the keychain. It can play a
// store that cannot be reached or stays locked: every call then fails with that status.
class FakeSecretStore : public SecretStore {
public:
    std::int32_t update(const QString& service, const QString& account, const QByteArray& bytes) override;
    std::int32_t add(const QString& service, const QString& account, const QByteArray& bytes) override;
    std::int32_t lookup(const QString& service, const QString& account, QByteArray& bytes) override;
    std::int32_t remove(const QString& service, const QString& account) override;

    // `secret_status::success` makes the store work again.
    void setFailure(std::int32_t status);
    int itemCount() const;

private:
    using Address = QPair<QString, QString>;
    mutable std::mutex m_mutex;
    QHash<Address, QByteArray> m_items;
    std::int32_t m_failure = secret_status::success;
};

} // namespace tirn
