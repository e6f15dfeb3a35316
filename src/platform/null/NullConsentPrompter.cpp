/*
 * Completes with -1 for any question, without looking at it.
 */
#include "platform/null/NullConsentPrompter.h"

namespace tirn {

QCoro::Task<int> NullConsentPrompter::ask(ConsentQuestion)
{
    co_return -1;
}

} // namespace tirn
