#pragma once

#include "platform/SecretStore.h"

namespace tirn {

// The freedesktop Secret Service (GNOME Keyring, KWallet…) on the session bus, through
// libsecret's synchronous calls. Items carry the attributes "service" and "account", so
// `secret-tool` sees them. It talks to the service directly and never to libsecret's local
// file backend: without a reachable service every call fails with `notAvailable`.
// Calls from several threads and several instances take turns: one conversation with the
// service at a time in the process.
class LibsecretSecretStore : public SecretStore {
public:
    std::int32_t update(const QString& service, const QString& account, const QByteArray& bytes) override;
    std::int32_t add(const QString& service, const QString& account, const QByteArray& bytes) override;
    std::int32_t lookup(const QString& service, const QString& account, QByteArray& bytes) override;
    std::int32_t lookupAll(const QString& service, QHash<QString, QByteArray>& items) override;
    std::int32_t remove(const QString& service, const QString& account) override;
};

} // namespace tirn
