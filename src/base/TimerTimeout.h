#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <coroutine>

namespace tirn {

// What a coroutine awaits to wait for a timer's next timeout: `TimerTimeout timeout(timer);
// co_await timeout;` resumes it on the timer's thread when the timer fires, and goes straight on
// when the timer is not running. Restarting the timer while the coroutine waits (with 0 to end
// the wait early) moves the resumption with it. Every wait on a timer goes through it: the timer's
// signal carries a private argument that must never be bound, as a wait on the signal itself
// would.
//
// The connection is made with the timer as its context and ends with the first timeout or the
// awaiter, whichever comes first, so a repeating timer that fires again never calls into a
// coroutine that has moved on or ended. The timer must outlive the wait (a local of the waiting
// coroutine does): a timer deleted first leaves the coroutine waiting.
class TimerTimeout {
public:
    explicit TimerTimeout(QTimer& timer);
    // GCC 12 awaits a copy of the awaiter it is given, made before the wait begins: a copy
    // takes the timer, never the connection.
    TimerTimeout(const TimerTimeout& other);
    TimerTimeout& operator=(const TimerTimeout&) = delete;
    ~TimerTimeout();

    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> waiting);
    void await_resume() const noexcept {}

private:
    QPointer<QTimer> m_timer;
    QMetaObject::Connection m_connection;
};

} // namespace tirn
