#pragma once

#include "base/SharedManagerLock.h"

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace tirn {

// Passes that walk much of a store a page at a time and give the thread back between pages
// (the maintenance folds, the correction-count purge, the duplicate merge) take turns
// here: one holds the store at a time, the others wait in the order they asked. Without it
// a pass could add to an aggregate another pass has just merged away, or two folds could
// count the same row. Main thread only.
class StorePassLock {
public:
    StorePassLock() = default;
    ~StorePassLock() { *m_self = nullptr; }
    StorePassLock(const StorePassLock&) = delete;
    StorePassLock& operator=(const StorePassLock&) = delete;

    // The turn of one pass; handing it back (or letting it go) lets the next waiter run.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept : m_lock(std::move(other.m_lock)) {}
        Hold& operator=(Hold&& other) noexcept;
        ~Hold() { release(); }
        void release();
        bool holds() const { return m_lock != nullptr; }

    private:
        friend class StorePassLock;
        explicit Hold(std::shared_ptr<StorePassLock*> lock) : m_lock(std::move(lock)) {}
        std::shared_ptr<StorePassLock*> m_lock;
    };

    // Waits for the turn: at once when nobody holds the lock, else after every pass that
    // asked earlier has handed it back.
    QCoro::Task<Hold> acquire();
    bool isHeld() const { return m_lock.isHeld(); }
    // Called each time the last pass hands the lock back with nobody waiting.
    void setWhenFree(std::function<void()> whenFree) { m_whenFree = std::move(whenFree); }
    size_t waiting() const { return size_t(m_lock.waiterCount()); }

private:
    SharedManagerLock m_lock;
    std::function<void()> m_whenFree;
    // Lets a hold outlive the lock without touching freed memory.
    std::shared_ptr<StorePassLock*> m_self = std::make_shared<StorePassLock*>(this);
};

} // namespace tirn
