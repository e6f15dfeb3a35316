#include "platform/DisplayCompositing.h"

#include "platform/PlatformLoader.h"
#include "platform/linux/X11SelectionOwner.h"

namespace tirn {

bool DisplayCompositing::isActive()
{
    if (PlatformLoader::shared().isNull())
        return false;
    // A compositing manager owns the selection _NET_WM_CM_S<screen> (EWMH).
    return X11SelectionOwner::screenSelectionOwned(QByteArrayLiteral("_NET_WM_CM_S"));
}

} // namespace tirn
