/*
 * Hands out turns on a shared lock as movable holds, each giving its turn back once.
 */
#include "model/store/StorePassLock.h"

namespace tirn {

QCoro::Task<StorePassLock::Hold> StorePassLock::acquire()
{
    std::shared_ptr<StorePassLock*> self = m_self;
    co_await m_lock.acquire();
    Hold hold(self);
    co_return hold;
}

StorePassLock::Hold& StorePassLock::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        release();
        m_lock = std::move(other.m_lock);
    }
    return *this;
}

void StorePassLock::Hold::release()
{
    if (!m_lock)
        return;
    StorePassLock* lock = *m_lock;
    // Cleared before the turn is passed on, so a second release, even from the callback, finds
    // nothing to hand back.
    m_lock.reset();
    if (!lock)
        return;
    lock->m_lock.release();
    if (!lock->m_lock.isHeld() && lock->m_whenFree)
        lock->m_whenFree();
}

} // namespace tirn
