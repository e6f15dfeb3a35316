#pragma once

#include "base/PassPool.h"
#include "base/WorkerPool.h"

#include <QThreadPool>

#include <memory>
#include <utility>

namespace tirn {

// The one thread that lets go of large values, below the window as the passes are.
inline QThreadPool& releasePool()
{
    static QThreadPool& pool = newOwnPool(QStringLiteral("tirn.releases"), 1);
    return pool;
}

// Lets go of `value` on a thread of its own. Freeing a whole history's document (hundreds of
// megabytes handed back to the system page by page) holds the thread that does it for tens of
// milliseconds, so the main thread hands such values over instead of dropping them; that
// thread runs below the window, so that on a busy or a single processor the window is served
// first. The release happens there only if the caller keeps no other reference (an implicitly
// shared copy, a shared pointer) to the same data.
template <typename T>
void releaseOnWorker(T value)
{
    auto held = std::make_shared<T>(std::move(value));
    releasePool().start([held = std::move(held)]() mutable {
        runBelowTheWindow();
        held.reset();
    });
}

} // namespace tirn
