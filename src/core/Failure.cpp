/*
 * Takes the description from the error held; a value that is neither an API nor a network error
 * must be a GenericError, or std::get throws.
 */
#include "core/Failure.h"

namespace tirn {

QString Failure::localizedDescription() const
{
    if (const auto* a = apiError())
        return a->errorDescription();
    if (const auto* n = networkError())
        return n->localizedDescription();
    return std::get<GenericError>(m_value).description;
}

} // namespace tirn
