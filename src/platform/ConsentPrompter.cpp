#include "platform/ConsentPrompter.h"

#include "platform/null/NullConsentPrompter.h"

namespace tirn {

namespace {
ConsentPrompter* g_current = nullptr;
}

ConsentPrompter& ConsentPrompter::current()
{
    static NullConsentPrompter fallback;
    return g_current ? *g_current : fallback;
}

void ConsentPrompter::setCurrent(ConsentPrompter* prompter)
{
    g_current = prompter;
}

} // namespace tirn
