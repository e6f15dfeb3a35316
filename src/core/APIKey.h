#pragma once

#include "base/KeychainKey.h"

#include <QByteArray>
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

} // namespace tirn::api_key
