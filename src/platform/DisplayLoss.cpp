#include "platform/DisplayLoss.h"

#include <atomic>

namespace tirn {

namespace {
std::atomic<bool> s_happened{false};
}

bool DisplayLoss::happened()
{
    return s_happened.load();
}

void DisplayLoss::markHappened()
{
    s_happened.store(true);
}

} // namespace tirn
