/*
 * Completes successfully with an empty optional: no selection, rather than a failure.
 */
#include "platform/null/NullSelectedTextReader.h"

namespace tirn {

QCoro::Task<Expected<std::optional<QString>, Failure>> NullSelectedTextReader::selectedText()
{
    co_return std::optional<QString>();
}

} // namespace tirn
