/*
 * Callers push work into a deque under a mutex, and one thread takes it from the front and runs it
 * with the lock released, so that an item may itself queue more. Destruction lets what is already
 * queued run before it joins the thread.
 */
#include "base/SerialQueue.h"

#include <pthread.h>

namespace tirn {

SerialQueue::SerialQueue(std::string label) : m_label(std::move(label))
{
    m_thread = std::thread([this] { run(); });
    // Linux refuses a thread name longer than 15 bytes, so a longer label is cut.
    pthread_setname_np(m_thread.native_handle(), m_label.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(work));
    }
    m_cv.notify_one();
}

void SerialQueue::sync(const std::function<void()>& work)
{
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    async([&] {
        work();
        // Notifying under the lock keeps the waiter from returning, and destroying doneCv, before
        // notify_all is over.
        std::lock_guard lock(doneMutex);
        done = true;
        doneCv.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stopping || !m_items.empty(); });
            if (m_items.empty())
                return; // stopping and drained
            work = std::move(m_items.front());
            m_items.pop_front();
        }
        work();
    }
}

} // namespace tirn
