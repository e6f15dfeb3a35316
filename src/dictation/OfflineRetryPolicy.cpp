/*
 * Sorts an error into a missing key, with the provider it names, or a transient failure, then
 * turns that kind into 1800 or 60 seconds.
 */
#include "dictation/OfflineRetryPolicy.h"

namespace tirn {

OfflineRetryPolicy::Failure OfflineRetryPolicy::classify(const tirn::Failure& error)
{
    if (const APIError* api = error.apiError(); api && api->kind() == APIError::Kind::missingAPIKey)
        return Failure::missingKey(api->provider());
    return Failure::transient();
}

double OfflineRetryPolicy::backoffSeconds(const Failure& failure)
{
    return failure.kind == Failure::Kind::missingKey ? missingKeyBackoffSeconds : transientBackoffSeconds;
}

} // namespace tirn
