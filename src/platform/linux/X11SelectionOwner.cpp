#include "platform/linux/X11SelectionOwner.h"

#include "platform/DisplayLoss.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>

namespace tirn {

bool X11SelectionOwner::screenSelectionOwned(const QByteArray& prefix)
{
    // Once the display has gone, an Xlib call on it ends the process (the end of the run, which
    // may still turn the event loop for a while, is under way then).
    if (QGuiApplication::platformName() != QLatin1String("xcb") || DisplayLoss::happened())
        return false;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    const QByteArray name = prefix + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, selection) != None;
}

} // namespace tirn
