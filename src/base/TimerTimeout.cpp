#include "base/TimerTimeout.h"

namespace tirn {

TimerTimeout::TimerTimeout(QTimer& timer) : m_timer(&timer)
{
}

TimerTimeout::TimerTimeout(const TimerTimeout& other) : m_timer(other.m_timer)
{
}

TimerTimeout::~TimerTimeout()
{
    QObject::disconnect(m_connection);
}

bool TimerTimeout::await_ready() const noexcept
{
    return !m_timer || !m_timer->isActive();
}

void TimerTimeout::await_suspend(std::coroutine_handle<> waiting)
{
    m_connection = QObject::connect(m_timer.data(), &QTimer::timeout, m_timer.data(), [this, waiting] {
        // Cut first: the coroutine may end, and this awaiter with it, before resume() returns.
        QObject::disconnect(m_connection);
        waiting.resume();
    });
}

} // namespace tirn
