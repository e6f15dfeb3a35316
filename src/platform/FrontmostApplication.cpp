#include "platform/FrontmostApplication.h"

#include "platform/null/NullFrontmostApplication.h"
#include "platform/linux/X11FrontmostApplication.h"

#include <QGuiApplication>

namespace tirn {

FrontmostApplication& FrontmostApplication::shared()
{
    // Made once and kept for the whole run; the display thread is never torn down at exit.
    static FrontmostApplication* instance = []() -> FrontmostApplication* {
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            return new X11FrontmostApplication();
        return new NullFrontmostApplication();
    }();
    return *instance;
}

} // namespace tirn
