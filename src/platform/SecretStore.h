#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>

namespace tirn {

// Status codes of the secret stores. Zero and the missing-item code keep the values that
// callers and stored diagnostics already know; the others only need to be distinct.
namespace secret_status {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t notAvailable = -25291; // no secret service can be reached
inline constexpr std::int32_t locked = -25308;       // the collection stayed locked
inline constexpr std::int32_t failed = -2070;        // any other failure of the service
} // namespace secret_status

// A store of byte values addressed by (service, account), protected by the desktop session.
// Every operation is synchronous, returns a status from `secret_status` and may be called
// from any thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Replaces the bytes of the existing item; `itemNotFound` when there is none.
    virtual std::int32_t update(const QString& service, const QString& account, const QByteArray& bytes) = 0;
    // Creates the item (an item with the same address is replaced, never doubled).
    virtual std::int32_t add(const QString& service, const QString& account, const QByteArray& bytes) = 0;
    // Copies the item's bytes into `bytes`; `itemNotFound` when there is no such item, another
    // status when the store could not tell.
    virtual std::int32_t lookup(const QString& service, const QString& account, QByteArray& bytes) = 0;
    // Copies every item of `service` into `items`, by account, in one conversation with the
    // store (one unlock prompt at most). Success with no items when there are none.
    virtual std::int32_t lookupAll(const QString& service, QHash<QString, QByteArray>& items) = 0;
    // Removes the item; `itemNotFound` when there was none.
    virtual std::int32_t remove(const QString& service, const QString& account) = 0;
};

} // namespace tirn
