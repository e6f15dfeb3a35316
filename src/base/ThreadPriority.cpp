#include "base/ThreadPriority.h"

#include <cerrno>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tirn {

namespace {
// A tenth of the processor against a thread of the default nice, whenever both want it.
constexpr int backgroundNice = 10;
} // namespace

void lowerCurrentThreadPriority()
{
#ifdef __linux__
    // On Linux a nice value set for a thread's own identifier stays that thread's alone.
    const auto thread = id_t(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && current < backgroundNice)
        (void)setpriority(PRIO_PROCESS, thread, backgroundNice);
#endif
}

} // namespace tirn
