/*
 * Turns a combination into key codes and plays it through XTEST, reading the clock once the server
 * has handled each half. The times come from `WindowShownWatch::monotonicMs`, so a tap and a
 * window's mapping can be subtracted directly.
 */
#include "support/XTestTap.h"

#include "support/WindowShownWatch.h"

#include <QStringList>

#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tirn::bench {

namespace {

// The four modifier names are taken in any case and mean the left-hand key. Other names go to Xlib
// as written, where case matters: "Return" is a key, "return" is not.
KeySym keysymOf(const QString& name)
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("super"))
        return XK_Super_L;
    if (lower == QLatin1String("alt"))
        return XK_Alt_L;
    if (lower == QLatin1String("ctrl"))
        return XK_Control_L;
    if (lower == QLatin1String("shift"))
        return XK_Shift_L;
    return XStringToKeysym(name.toLatin1().constData());
}

} // namespace

XTestTap::XTestTap()
{
    Display* display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    // A server without XTEST counts as no connection, so `connected()` answers for both.
    if (display && !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        display = nullptr;
    }
    m_display = display;
}

XTestTap::~XTestTap()
{
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
}

std::optional<XTestTap::Moments> XTestTap::tap(const QString& combination)
{
    auto* display = static_cast<Display*>(m_display);
    if (!display)
        return std::nullopt;
    std::vector<KeyCode> codes;
    for (const QString& name : combination.split(QLatin1Char('+'))) {
        // Every name is looked up before the first event is sent: a code of 0 ends the call with
        // no key left down.
        const KeyCode code = XKeysymToKeycode(display, keysymOf(name));
        if (code == 0)
            return std::nullopt;
        codes.push_back(code);
    }
    Moments moments;
    for (const KeyCode code : codes)
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    // Once the round trip is back, the server has handled every request sent before it.
    XSync(display, False);
    moments.pressed = WindowShownWatch::monotonicMs();
    // In reverse, so for "super+alt+d" d goes up first and super last.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XSync(display, False);
    moments.released = WindowShownWatch::monotonicMs();
    return moments;
}

} // namespace tirn::bench
