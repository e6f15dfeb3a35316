#pragma once

#include "core/Failure.h"

namespace tirn {

// The transcription service's entry point.
class TranscriptionManager {
public:
    // Whether the offline queue should keep a dictation whose transcription failed this way:
    // everything but a cancellation and a silence-trimmer failure.
    static bool shouldQueueForRetry(const Failure& failure);
};

} // namespace tirn
