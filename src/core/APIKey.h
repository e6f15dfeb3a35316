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

// The key for a request, from the keychain's cache, which a worker thread loads the first time (the main thread never waits on the keyring). A missing item, a keyring that
// cannot be reached or stays locked, bytes that are not UTF-8 and an empty text all give
// nothing. Main thread.
QCoro::Task<std::optional<QString>> read(KeychainManager& keychain, KeychainKey key);

} // namespace tirn::api_key
