#pragma once

// For tests on the session's real X server (TIRN_TEST_DISPLAY): which window has the
// keyboard focus, and where a top-level window lies in the stacking order.
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>

namespace tirn::test {

inline Display* x11Display()
{
    return qApp->nativeInterface<QNativeInterface::QX11Application>()->display();
}

inline Window x11InputFocus()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x11Display(), &focus, &revert);
    return focus;
}

// The window's place among the root's children, bottom first; -1 when it is not one of them.
inline int x11StackIndex(Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int index = -1;
    if (XQueryTree(x11Display(), DefaultRootWindow(x11Display()), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i)
            if (children[i] == window)
                index = int(i);
        XFree(children);
    }
    return index;
}

} // namespace tirn::test
