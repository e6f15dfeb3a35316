#pragma once

#include "base/WorkerPool.h"

#include <QSemaphore>

namespace tirn::test {

// Holds every thread of the program's pool until released, so that what a store's open
// leaves to a worker (its upgrade) is seen left.
class HeldWorkers {
public:
    HeldWorkers()
    {
        for (int i = 0; i < workerPool().maxThreadCount(); ++i)
            workerPool().start([this] {
                m_started.release();
                m_release.acquire();
            });
        m_started.acquire(workerPool().maxThreadCount());
    }
    ~HeldWorkers() { release(); }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;

    void release()
    {
        if (!m_released)
            m_release.release(workerPool().maxThreadCount());
        m_released = true;
    }

private:
    QSemaphore m_started;
    QSemaphore m_release;
    bool m_released = false;
};

} // namespace tirn::test
