/*
 * Shifts the computer's current time by the store clock's offset.
 */
#include "model/store/StoreClock.h"

#include "base/Clock.h"

namespace tirn {

QDateTime StoreClock::now() const
{
    return counted(Clock::now());
}

} // namespace tirn
