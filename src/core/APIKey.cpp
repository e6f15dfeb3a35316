#include "core/APIKey.h"

#include "base/StrictUtf8.h"
#include "base/WorkerPool.h"
#include "core/KeychainManager.h"

#include <QHash>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace tirn::api_key {

namespace {

// One load at a time for all callers of a keychain: a keyring waiting for its password holds
// one worker thread, not one per request. Main thread.
QFuture<bool> sharedLoad(KeychainManager& keychain)
{
    static QHash<const KeychainManager*, QFuture<bool>> running;
    QFuture<bool>& load = running[&keychain];
    if (load.isFinished())
        load = QtConcurrent::run(&workerPool(), [&keychain] { return keychain.loadCache().has_value(); });
    return load;
}

} // namespace

std::optional<QString> decode(const QByteArray& bytes)
{
    std::optional<QString> text = strict_utf8::decode(bytes);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

QCoro::Task<std::optional<QString>> read(KeychainManager& keychain, KeychainKey key)
{
    using State = KeychainManager::CachedItem::State;
    KeychainManager::CachedItem item = keychain.cachedItem(key);
    // A restore announced during the load makes the key unknown again: load once more. A
    // failed load leaves it unknown, which counts as missing.
    for (int attempt = 0; item.state == State::unknown && attempt < 3; ++attempt) {
        QFuture<bool> loading = sharedLoad(keychain);
        const bool loaded = co_await loading;
        item = keychain.cachedItem(key);
        if (!loaded)
            break;
    }
    if (item.state != State::present)
        co_return std::nullopt;
    std::optional<QString> text = decode(item.bytes);
    co_return text;
}

} // namespace tirn::api_key
