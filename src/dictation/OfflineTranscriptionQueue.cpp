#include "dictation/OfflineTranscriptionQueue.h"

namespace tirn {

OfflineTranscriptionQueue& OfflineTranscriptionQueue::shared()
{
    static OfflineTranscriptionQueue queue;
    return queue;
}

bool OfflineTranscriptionQueue::isOffline() const
{
    return false; // the network monitor is not started
}

QString OfflineTranscriptionQueue::networkDescription() const
{
    return QStringLiteral("moniteur non démarré");
}

bool OfflineTranscriptionQueue::isNetworkError(const Failure& failure)
{
    const NetworkError* n = failure.networkError();
    if (!n)
        return false;
    switch (n->code) {
    case NetworkError::Code::notConnectedToInternet:
    case NetworkError::Code::networkConnectionLost:
    case NetworkError::Code::timedOut:
    case NetworkError::Code::cannotConnectToHost:
    case NetworkError::Code::cannotFindHost: return true;
    default: return false;
    }
}

} // namespace tirn
