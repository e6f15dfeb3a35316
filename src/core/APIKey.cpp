#include "core/APIKey.h"

#include "base/StrictUtf8.h"
#include "base/WorkerPool.h"
#include "core/KeychainManager.h"

#include <QFuture>
#include <QHash>
#include <QThreadPool>
#include <QtConcurrent>

#include <chrono>

#include <qcoro/qcorofuture.h>

namespace tirn::api_key {

namespace {

// Keyring conversations may wait on a password prompt: they get threads of their own, never
// the process's shared pool. Never destroyed: a read may still run when the process ends.
QThreadPool& keyringPool()
{
    static QThreadPool& pool = newOwnPool(QStringLiteral("tirn-keyring"), 2);
    return pool;
}

// One read at a time for all callers of a keychain: requests made while one runs take its
// answer, so a keyring waiting for its password holds one thread, not one per request.
// Main thread.
QFuture<bool> sharedReload(KeychainManager& keychain)
{
    static QHash<const KeychainManager*, QFuture<bool>> running;
    QFuture<bool>& reload = running[&keychain];
    if (reload.isFinished())
        reload = QtConcurrent::run(&keyringPool(), [&keychain] { return keychain.reloadCache().has_value(); });
    return reload;
}

// The read begun by `readAhead`, for the one request that comes in a moment, and since when.
struct Ahead {
    QFuture<bool> reload;
    std::chrono::steady_clock::time_point begunAt;
};
constexpr std::chrono::seconds aheadLife{2};

QHash<const KeychainManager*, Ahead>& aheads()
{
    static QHash<const KeychainManager*, Ahead> begun;
    return begun;
}

// The read begun ahead for this request when it is still fresh, taken once; else the shared read.
QFuture<bool> reloadForRequest(KeychainManager& keychain)
{
    const auto ahead = aheads().constFind(&keychain);
    if (ahead != aheads().cend()) {
        const Ahead taken = *ahead;
        aheads().erase(ahead);
        if (std::chrono::steady_clock::now() - taken.begunAt < aheadLife)
            return taken.reload;
    }
    return sharedReload(keychain);
}

} // namespace

std::optional<QString> decode(const QByteArray& bytes)
{
    std::optional<QString> text = strict_utf8::decode(bytes);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

void readAhead(KeychainManager& keychain)
{
    aheads().insert(&keychain, Ahead{sharedReload(keychain), std::chrono::steady_clock::now()});
}

QFuture<bool> readForLater(KeychainManager& keychain)
{
    return sharedReload(keychain);
}

void readAheadWith(KeychainManager& keychain, QFuture<bool> begun)
{
    const bool failed = begun.isFinished() && (begun.resultCount() == 0 || !begun.result());
    if (begun.isCanceled() || failed) {
        readAhead(keychain);
        return;
    }
    // Its life as the read ahead counts from now, as if it had begun now.
    aheads().insert(&keychain, Ahead{std::move(begun), std::chrono::steady_clock::now()});
}

QCoro::Task<std::optional<QString>> read(KeychainManager& keychain, KeychainKey key)
{
    using State = KeychainManager::CachedItem::State;
    // Read anew for every request: another program may have changed or removed the key since.
    // A keyring that cannot answer leaves the item as last seen. A restore announced during
    // the read makes the key unknown again: read once more.
    KeychainManager::CachedItem item;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QFuture<bool> reading = attempt == 0 ? reloadForRequest(keychain) : sharedReload(keychain);
        const bool read = co_await reading;
        item = keychain.cachedItem(key);
        if (!read || item.state != State::unknown)
            break;
    }
    if (item.state != State::present)
        co_return std::nullopt;
    std::optional<QString> text = decode(item.bytes);
    co_return text;
}

} // namespace tirn::api_key
