#pragma once

#include "core/Failure.h"

#include <QString>

namespace tirn {

// The queue that keeps dictations whose transcription failed for want of a network. This
// holds what the transcription service asks of it: whether the machine counts as offline,
// a description of the network for the logs, and which failures are network failures.
class OfflineTranscriptionQueue {
public:
    static OfflineTranscriptionQueue& shared();

    // True once the network monitor has seen no usable path for at least 2 s; false while
    // the monitor is not running.
    bool isOffline() const;
    // One line about the current network for the logs.
    QString networkDescription() const;

    static bool isNetworkError(const Failure& failure);

private:
    OfflineTranscriptionQueue() = default;
};

} // namespace tirn
