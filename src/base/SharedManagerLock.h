#pragma once

#include <QtGlobal>

#include <coroutine>
#include <deque>

#include <qcoro/qcorotask.h>

namespace tirn {

// A first-in-first-out lock for asynchronous steps on the main thread: one holder at a
// time (one transcription on a stateful recogniser, one long pass over a store). A release
// hands the lock straight to the oldest waiter, so no newcomer can slip in between. No time-out; waiting is not cancellable.
class SharedManagerLock {
public:
    SharedManagerLock() = default;
    SharedManagerLock(const SharedManagerLock&) = delete;
    SharedManagerLock& operator=(const SharedManagerLock&) = delete;

    QCoro::Task<> acquire();
    void release();

    bool isHeld() const { return m_isHeld; }
    int waiterCount() const { return int(m_waiters.size()); }

private:
    struct Waiter {
        SharedManagerLock* lock;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { lock->m_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    bool m_isHeld = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace tirn
