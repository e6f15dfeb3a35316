#include "speech/TranscriptionManager.h"

#include "speech/local/SilenceTrimError.h"

namespace tirn {

bool TranscriptionManager::shouldQueueForRetry(const Failure& failure)
{
    return !failure.isCancellation() && !SilenceTrimError::isTrimError(failure);
}

} // namespace tirn
