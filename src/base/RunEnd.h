#pragma once

#include <chrono>

namespace tirn {

// The end of the run, once it is asked ("Quitter Tirn", or a signal: a logout, a shutdown,
// `kill`). From then on the long passes over the store stop at their next page (what they
// saved stays saved, and the next launch goes on from there), so that the saves they hold are
// made before the process ends; and the whole end keeps within `limit`, after which the
// process ends all the same.
class RunEnd {
public:
    static constexpr std::chrono::seconds limit{5};

    // Marks the end as begun; only the first call counts. Any thread.
    static void begin();
    // Whether the end has begun: a long pass reads it between its pages. Any thread.
    static bool begun();
    // When the end must be over: `limit` after the first `begin` (the far future before it).
    static std::chrono::steady_clock::time_point deadline();
};

} // namespace tirn
