#include "base/RunEnd.h"

#include <atomic>
#include <limits>

namespace tirn {

namespace {

using Ticks = std::chrono::steady_clock::duration::rep;

// The instant the end began, as ticks of the steady clock; none while the run goes on.
constexpr Ticks notBegun = std::numeric_limits<Ticks>::min();
std::atomic<Ticks> s_begunAt{notBegun};

} // namespace

void RunEnd::begin()
{
    Ticks expected = notBegun;
    s_begunAt.compare_exchange_strong(expected, std::chrono::steady_clock::now().time_since_epoch().count());
}

bool RunEnd::begun()
{
    return s_begunAt.load() != notBegun;
}

std::chrono::steady_clock::time_point RunEnd::deadline()
{
    const Ticks begunAt = s_begunAt.load();
    if (begunAt == notBegun)
        return std::chrono::steady_clock::time_point::max();
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(begunAt)) + limit;
}

} // namespace tirn
