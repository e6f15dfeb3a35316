#pragma once

#include "base/PassPool.h"
#include "base/WorkerPool.h"

#include <QSemaphore>

#include <vector>

namespace tirn::test {

// Holds every thread of the program's pool and of the long passes' until released, so that
// what a store's open leaves to a worker (its upgrade) is seen left.
class HeldWorkers {
public:
    HeldWorkers()
    {
        for (QThreadPool* pool : pools()) {
            for (int i = 0; i < pool->maxThreadCount(); ++i) {
                ++m_held;
                pool->start([this] {
                    m_started.release();
                    m_release.acquire();
                    m_left.release();
                });
            }
        }
        m_started.acquire(m_held);
    }
    ~HeldWorkers() { release(); }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;

    // Returns once every held thread has let go of this object.
    void release()
    {
        if (!m_released) {
            m_release.release(m_held);
            m_left.acquire(m_held);
        }
        m_released = true;
    }

private:
    static std::vector<QThreadPool*> pools() { return {&workerPool(), &passPool()}; }

    QSemaphore m_started;
    QSemaphore m_release;
    QSemaphore m_left;
    int m_held = 0;
    bool m_released = false;
};

} // namespace tirn::test
