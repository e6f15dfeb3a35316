/*
 * By default answers at once that nothing is pending, whatever the limit.
 */
#include "platform/KeyGrabber.h"

namespace tirn {

QCoro::Task<bool> KeyGrabber::readPendingKeys(std::chrono::milliseconds)
{
    co_return true;
}

} // namespace tirn
