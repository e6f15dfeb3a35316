/*
 * Asks the platform loader for the session's layer and keeps nothing itself.
 */
#include "platform/FrontmostApplication.h"

#include "platform/PlatformLoader.h"

namespace tirn {

FrontmostApplication& FrontmostApplication::shared()
{
    return PlatformLoader::shared().frontmostApplication();
}

} // namespace tirn
