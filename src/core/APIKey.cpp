#include "core/APIKey.h"

#include "core/KeychainManager.h"
#include "base/StrictUtf8.h"

#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace tirn::api_key {

namespace {

bool loadSharedCache()
{
    return KeychainManager::shared().loadCache().has_value();
}

// One load at a time for all callers: a keyring waiting for its password holds one worker
// thread, not one per request.
QFuture<bool> sharedLoad()
{
    static QFuture<bool> running;
    if (running.isFinished())
        running = QtConcurrent::run(loadSharedCache);
    return running;
}

} // namespace

std::optional<QString> decode(const QByteArray& bytes)
{
    std::optional<QString> text = strict_utf8::decode(bytes);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

QCoro::Task<std::optional<QString>> read(KeychainKey key)
{
    using State = KeychainManager::CachedItem::State;
    KeychainManager::CachedItem item = KeychainManager::shared().cachedItem(key);
    // A restore announced during the load makes the key unknown again: load once more. A
    // failed load leaves it unknown, which counts as missing.
    for (int attempt = 0; item.state == State::unknown && attempt < 3; ++attempt) {
        QFuture<bool> loading = sharedLoad();
        const bool loaded = co_await loading;
        item = KeychainManager::shared().cachedItem(key);
        if (!loaded)
            break;
    }
    if (item.state != State::present)
        co_return std::nullopt;
    std::optional<QString> text = decode(item.bytes);
    co_return text;
}

} // namespace tirn::api_key
