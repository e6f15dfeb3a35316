#pragma once

#include <QByteArray>

namespace tirn {

// The desktop's managers (compositor, tray, …) announce themselves by owning a selection named
// after the screen, such as "_NET_WM_CM_S0" (EWMH).
class X11SelectionOwner {
public:
    // Whether someone owns `prefix` followed by the default screen's number on the
    // application's X11 display; false off X11, and once that display has gone (`DisplayLoss`).
    static bool screenSelectionOwned(const QByteArray& prefix);
};

} // namespace tirn
