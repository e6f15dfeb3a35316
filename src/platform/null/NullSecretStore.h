#pragma once

#include "platform/SecretStore.h"

namespace tirn {

// A session without a Secret Service: nothing can be kept, and every answer says so rather
// than pretending the item is missing.
class NullSecretStore : public SecretStore {
public:
    std::int32_t update(const QString&, const QString&, const QByteArray&) override
    {
        return secret_status::notAvailable;
    }
    std::int32_t add(const QString&, const QString&, const QByteArray&) override { return secret_status::notAvailable; }
    std::int32_t lookup(const QString&, const QString&, QByteArray&) override { return secret_status::notAvailable; }
    std::int32_t lookupAll(const QString&, QHash<QString, QByteArray>&) override { return secret_status::notAvailable; }
    std::int32_t remove(const QString&, const QString&) override { return secret_status::notAvailable; }
};

} // namespace tirn
