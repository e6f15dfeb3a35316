#pragma once

// For tests on the session's real X server (TIRN_TEST_DISPLAY): which window has the
// keyboard focus, and where a top-level window (its frame, under a window manager) lies in the
// stacking order.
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

// The top-level window that holds `window`: the frame the window manager put it in, or the
// window itself when it is a child of the root.
inline Window x11TopLevel(Window window)
{
    const Window rootWindow = DefaultRootWindow(x11Display());
    for (int depth = 0; window && depth < 16; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(x11Display(), window, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == rootWindow)
            return window;
        window = parent;
    }
    return 0;
}

// The place of the window's frame among the root's children, bottom first; -1 when it has none.
inline int x11StackIndex(Window window)
{
    window = x11TopLevel(window);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int index = -1;
    if (window && XQueryTree(x11Display(), DefaultRootWindow(x11Display()), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i)
            if (children[i] == window)
                index = int(i);
        XFree(children);
    }
    return index;
}

} // namespace tirn::test
