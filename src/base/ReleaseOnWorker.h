#pragma once

#include "base/WorkerPool.h"

#include <QThreadPool>

#include <memory>
#include <utility>

namespace tirn {

// Lets go of `value` on a worker of the program's pool. Freeing a whole history's
// document (hundreds of megabytes handed back to the system page by page) holds the thread
// that does it for tens of milliseconds, so the main thread hands such values over instead
// of dropping them. The release happens there only if the caller keeps no other reference
// (an implicitly shared copy, a shared pointer) to the same data.
template <typename T>
void releaseOnWorker(T value)
{
    auto held = std::make_shared<T>(std::move(value));
    workerPool().start([held = std::move(held)]() mutable { held.reset(); });
}

} // namespace tirn
