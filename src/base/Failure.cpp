/*
 * Turns a stored failure into text for the screen or the log, and tells lost connectivity from
 * other failures, by asking which alternative the variant holds.
 */
#include "base/Failure.h"

namespace tirn {

QString Failure::localizedDescription() const
{
    if (const auto* a = apiError())
        return a->errorDescription();
    if (const auto* n = networkError())
        return n->localizedDescription();
    // The two tests above leave only GenericError, so this get finds its type.
    return std::get<GenericError>(m_value).description;
}

QString Failure::logDescription() const
{
    if (const auto* n = networkError())
        return n->description(true);
    return localizedDescription();
}

bool Failure::meansNoNetwork() const
{
    const NetworkError* n = networkError();
    if (!n)
        return false;
    switch (n->code) {
    case NetworkError::Code::notConnectedToInternet:
    case NetworkError::Code::networkConnectionLost:
    case NetworkError::Code::timedOut:
    case NetworkError::Code::cannotConnectToHost:
    case NetworkError::Code::cannotFindHost:
        return true;
    // Other transport codes land here, cancellation among them.
    default:
        return false;
    }
}

} // namespace tirn
