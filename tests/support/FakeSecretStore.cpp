/*
 * Keeps secrets in a hash keyed by service and account, with one mutex over the items, the failure
 * status, the read count and the hold flag. Each store operation returns a set failure before it
 * touches the items. Reads first count themselves and then wait while held, so a test can stop a
 * reader on another thread, change the store's state and let the reader go on.
 */
#include "support/FakeSecretStore.h"

namespace tirn {

std::int32_t FakeSecretStore::update(const QString& service, const QString& account, const QByteArray& bytes)
{
    std::lock_guard lock(m_mutex);
    if (m_failure != secret_status::success)
        return m_failure;
    auto it = m_items.find(Address(service, account));
    if (it == m_items.end())
        return secret_status::itemNotFound;
    *it = bytes;
    return secret_status::success;
}

std::int32_t FakeSecretStore::add(const QString& service, const QString& account, const QByteArray& bytes)
{
    std::lock_guard lock(m_mutex);
    if (m_failure != secret_status::success)
        return m_failure;
    // An address already present gets the new bytes and the call still succeeds, with the item
    // count unchanged.
    m_items.insert(Address(service, account), bytes);
    return secret_status::success;
}

std::int32_t FakeSecretStore::lookup(const QString& service, const QString& account, QByteArray& bytes)
{
    std::unique_lock lock(m_mutex);
    // Counted before the wait, so `readCount` shows a reader that has arrived but is still held.
    ++m_reads;
    // The wait gives up the mutex, so writes, `setFailure` and `holdReads` get through meanwhile.
    // The failure is checked afterwards: a status set during the hold applies to this read.
    m_readsReleased.wait(lock, [this] { return !m_readsHeld; });
    if (m_failure != secret_status::success)
        return m_failure;
    auto it = m_items.constFind(Address(service, account));
    if (it == m_items.cend())
        return secret_status::itemNotFound;
    bytes = *it;
    return secret_status::success;
}

// Adds the matches to what `items` already holds, and a service without items is a success, where
// `lookup` reports itemNotFound.
std::int32_t FakeSecretStore::lookupAll(const QString& service, QHash<QString, QByteArray>& items)
{
    std::unique_lock lock(m_mutex);
    ++m_reads;
    m_readsReleased.wait(lock, [this] { return !m_readsHeld; });
    if (m_failure != secret_status::success)
        return m_failure;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        if (it.key().first == service)
            items.insert(it.key().second, it.value());
    return secret_status::success;
}

std::int32_t FakeSecretStore::remove(const QString& service, const QString& account)
{
    std::lock_guard lock(m_mutex);
    if (m_failure != secret_status::success)
        return m_failure;
    return m_items.remove(Address(service, account)) ? secret_status::success : secret_status::itemNotFound;
}

void FakeSecretStore::setFailure(std::int32_t status)
{
    std::lock_guard lock(m_mutex);
    m_failure = status;
}

int FakeSecretStore::readCount() const
{
    std::lock_guard lock(m_mutex);
    return m_reads;
}

int FakeSecretStore::itemCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_items.size());
}

void FakeSecretStore::holdReads(bool held)
{
    {
        std::lock_guard lock(m_mutex);
        m_readsHeld = held;
    }
    // Wakes every waiting reader, as several may be held; each checks the flag again.
    m_readsReleased.notify_all();
}

} // namespace tirn
