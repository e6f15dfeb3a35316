#include "platform/linux/X11InputMonitor.h"

#include "platform/DisplayLoss.h"
#include "platform/linux/X11DisplayLoss.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace tirn {

X11InputMonitor::X11InputMonitor(QByteArray displayName, QObject* parent) : UserInputMonitor(parent)
{
    m_display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!m_display)
        return;
    X11DisplayLoss::watch(m_display);
    int event = 0, error = 0, major = 2, minor = 0;
    if (!XQueryExtension(m_display, "XInputExtension", &m_opcode, &event, &error)
        || XIQueryVersion(m_display, &major, &minor) != Success)
        return;
    int count = 0;
    if (XIDeviceInfo* devices = XIQueryDevice(m_display, XIAllDevices, &count)) {
        for (int i = 0; i < count; ++i)
            if (devices[i].use == XISlaveKeyboard && QByteArray(devices[i].name).contains("XTEST"))
                m_xtestDevices.append(devices[i].deviceid);
        XIFreeDeviceInfo(devices);
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    if (XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1) != Success)
        return;
    XSync(m_display, False);
    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11InputMonitor::readEvents);
}

X11InputMonitor::~X11InputMonitor()
{
    delete m_notifier;
    // Once the server has gone, the connection is left as it is: closing it would only meet the
    // loss again as the process ends.
    if (m_display && !DisplayLoss::happened())
        XCloseDisplay(m_display);
}

void X11InputMonitor::readEvents()
{
    // A connection whose server went away stays readable: nothing more is read from it.
    if (DisplayLoss::happened()) {
        m_notifier->setEnabled(false);
        return;
    }
    // Only what the server already sent is read: this never waits for it.
    while (XPending(m_display)) {
        // Found while asking: the connection is left alone from now on.
        if (DisplayLoss::happened())
            return;
        XEvent event;
        XNextEvent(m_display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_opcode || !XGetEventData(m_display, cookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        const int type = cookie->evtype;
        const bool synthetic = m_xtestDevices.contains(raw->sourceid);
        const bool wheel = raw->detail >= 4 && raw->detail <= 7;
        XFreeEventData(m_display, cookie);
        if (type == XI_RawKeyPress)
            Q_EMIT keyPressed(synthetic);
        else if (type == XI_RawButtonPress && !wheel)
            Q_EMIT buttonPressed();
    }
}

} // namespace tirn
