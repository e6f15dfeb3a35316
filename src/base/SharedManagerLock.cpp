#include "base/SharedManagerLock.h"

#include <QTimer>

namespace tirn {

QCoro::Task<> SharedManagerLock::acquire()
{
    if (!m_isHeld && m_waiters.empty()) {
        m_isHeld = true;
        co_return;
    }
    co_await Waiter{this};
    // Resumed by release(): the lock was handed over and never became free in between.
}

void SharedManagerLock::release()
{
    if (m_waiters.empty()) {
        m_isHeld = false;
        return;
    }
    const std::coroutine_handle<> next = m_waiters.front();
    m_waiters.pop_front();
    // Resume from the event loop, not inside the releasing caller's stack.
    QTimer::singleShot(0, [next] { next.resume(); });
}

} // namespace tirn
