#pragma once

#include "base/KeychainKey.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {
class KeychainManager;
}

namespace tirn::api_key {

// The text of a key item: absent unless its bytes are valid UTF-8 and not empty, so a key is
// never sent with its invalid bytes replaced.
std::optional<QString> decode(const QByteArray& bytes);

// The key for a request, read anew from the keyring on a worker thread (the main thread
// never waits on the keyring), so a key that another program changed or removed is the one
// used. A missing item, bytes that are not UTF-8 and an empty text give nothing; a keyring that
// cannot be reached or stays locked gives the key as last seen, or nothing. Main thread.
QCoro::Task<std::optional<QString>> read(KeychainManager& keychain, KeychainKey key);
// Starts that read now for a request that comes in a moment (a dictation that stops needs its
// vendor's key once the recording is closed): the next `read`, within two seconds, takes its
// answer, even when it is already in, rather than asking the keyring again; it was read anew
// for that request all the same. Main thread.
void readAhead(KeychainManager& keychain);
// Starts a read now (or joins the one under way) for a request that comes later than
// `readAhead` allows, such as the upload at the stop of a recording that starts now: `readAheadWith`
// hands it on once that request is near. True once the keyring answered. Main thread.
QFuture<bool> readForLater(KeychainManager& keychain);
// As `readAhead`, with `begun` (from `readForLater`) as the read that the next `read`, within
// two seconds, takes, so that it asks the keyring nothing more: what the keychain holds is as
// `begun` read it, or as saved through this keychain since. A read that failed is not taken:
// a new one starts, as `readAhead` does. Main thread.
void readAheadWith(KeychainManager& keychain, QFuture<bool> begun);

} // namespace tirn::api_key
