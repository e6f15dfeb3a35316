/*
 * Keeps loaded decoders in a list ordered by recent use and runs work on them through a pool of
 * one thread. use() goes through decoder(), which finds or loads an entry and lends a bare
 * pointer; take() and giveBack() move ownership out and back, with m_out holding the key
 * meanwhile. The mutex protects the list and m_out from readers on other threads, while the single
 * worker thread keeps a lent decoder from being evicted during its use. Models load outside the
 * lock, so those readers need not wait for them.
 */
#include "speech/local/SystemRecognizerCache.h"

#include "base/DebugLog.h"

#include <QElapsedTimer>

#include <algorithm>

#include <qcoro/qcorofuture.h>

namespace tirn {

SystemRecognizerCache& SystemRecognizerCache::shared()
{
    // Never destroyed: a recognition may still be running while the process exits.
    static auto* cache = new SystemRecognizerCache();
    return *cache;
}

// At least one entry must fit: with a capacity of 0, keep() would evict the decoder it had just
// added and decoder() would return a dangling pointer.
SystemRecognizerCache::SystemRecognizerCache(int capacity) : m_capacity(std::max(1, capacity))
{
    m_worker.setMaxThreadCount(1);
    m_worker.setObjectName(QStringLiteral("SystemRecognizer"));
    m_filePool.setMaxThreadCount(1);
    m_filePool.setObjectName(QStringLiteral("SystemRecognizerFiles"));
}

SystemRecognizerCache::~SystemRecognizerCache()
{
    // Members are destroyed in reverse order, so without this wait the entries and the mutex would
    // go before the pool whose jobs use them.
    m_worker.waitForDone();
}

PocketSphinxRecognizer* SystemRecognizerCache::decoder(const Configuration& configuration)
{
    ++m_uses;
    const QString key = configuration.key();
    std::unique_lock lock(m_entriesMutex);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->key == key) {
            // Moves the entry to the front without copying it. With capacity 2 and the order A, B,
            // a use of B gives B, A, and loading C then evicts A.
            m_entries.splice(m_entries.begin(), m_entries, it);
            PocketSphinxRecognizer* recognizer = m_entries.front().recognizer.get();
            // The pointer stays valid after the unlock because only worker jobs remove entries,
            // and this is the one running.
            lock.unlock();
            recognizer->forgetChannel();
            return recognizer;
        }
    }
    lock.unlock();
    std::unique_ptr<PocketSphinxRecognizer> loaded = load(configuration);
    // Read before the move below empties `loaded`. A failed load returns null and stores nothing,
    // so the next use tries again.
    PocketSphinxRecognizer* recognizer = loaded.get();
    if (loaded)
        keep(key, std::move(loaded));
    return recognizer;
}

std::unique_ptr<PocketSphinxRecognizer> SystemRecognizerCache::load(const Configuration& configuration)
{
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<PocketSphinxRecognizer> loaded = PocketSphinxRecognizer::create(configuration);
    if (loaded)
        debugLog(QStringLiteral("SystemRecognizer: modèle chargé en ") + QString::number(clock.elapsed())
                     + QStringLiteral(" ms"),
                 QStringLiteral("FLOW"));
    return loaded;
}

void SystemRecognizerCache::keep(const QString& key, std::unique_ptr<PocketSphinxRecognizer> recognizer)
{
    std::unique_ptr<PocketSphinxRecognizer> evicted;
    std::unique_lock lock(m_entriesMutex);
    m_entries.push_front(Entry{key, std::move(recognizer)});
    // One removal is enough, since each call adds a single entry.
    if (int(m_entries.size()) > m_capacity) {
        evicted = std::move(m_entries.back().recognizer);
        m_entries.pop_back();
    }
    lock.unlock();
    // `evicted` frees its decoder outside the lock
}

std::unique_ptr<PocketSphinxRecognizer> SystemRecognizerCache::take(const Configuration& configuration)
{
    ++m_uses;
    const QString key = configuration.key();
    std::unique_lock lock(m_entriesMutex);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->key == key) {
            std::unique_ptr<PocketSphinxRecognizer> taken = std::move(it->recognizer);
            m_entries.erase(it);
            m_out.insert(key);
            lock.unlock();
            taken->forgetChannel();
            return taken;
        }
    }
    lock.unlock();
    std::unique_ptr<PocketSphinxRecognizer> loaded = load(configuration);
    // A failed load marks nothing as taken, which matches giveBack() ignoring a null.
    if (loaded) {
        lock.lock();
        m_out.insert(key);
    }
    return loaded;
}

void SystemRecognizerCache::giveBack(const Configuration& configuration,
                                     std::unique_ptr<PocketSphinxRecognizer> recognizer)
{
    if (!recognizer)
        return;
    const QString key = configuration.key();
    {
        std::lock_guard lock(m_entriesMutex);
        // Erases by iterator to drop one mark only: the same key is present twice when two
        // decoders of one configuration are out, and erasing by key would drop both.
        if (const auto out = m_out.find(key); out != m_out.end())
            m_out.erase(out);
    }
    if (isLoaded(configuration))
        return; // one was loaded while this one was out: this one goes
    keep(key, std::move(recognizer));
}

QCoro::Task<bool> SystemRecognizerCache::prewarm(Configuration configuration)
{
    // The check runs when the job's turn comes, so it sees a decoder taken by work queued earlier.
    // If one is out, decoder() is not called; otherwise its pointer becomes true, or false when
    // the load failed.
    QFuture<bool> loading = run([this, configuration] { return isOut(configuration) || decoder(configuration); });
    const bool loaded = co_await loading;
    co_return loaded;
}

bool SystemRecognizerCache::isOut(const Configuration& configuration) const
{
    const QString key = configuration.key();
    std::lock_guard lock(m_entriesMutex);
    return m_out.count(key) > 0;
}

bool SystemRecognizerCache::isWarm(const Configuration& configuration) const
{
    // Each call locks the mutex itself, and it is not recursive, so this method must not be called
    // with the lock held.
    return isOut(configuration) || isLoaded(configuration);
}

bool SystemRecognizerCache::isLoaded(const Configuration& configuration) const
{
    const QString key = configuration.key();
    std::lock_guard lock(m_entriesMutex);
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.key == key; });
}

} // namespace tirn
