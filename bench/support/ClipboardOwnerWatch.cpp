/*
 * The constructor subscribes to selection events, reads the starting owner and hands its X
 * connection to a thread, which stamps ownership changes until the destructor stops it. Callers
 * search the stamps under a mutex, while the owned and running flags are atomics. The connection
 * needs no lock of its own: the constructor is done with it before the thread starts, and the
 * destructor closes it after the join.
 */
#include "support/ClipboardOwnerWatch.h"

#include "support/WindowShownWatch.h"

#include <poll.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace tirn::bench {

ClipboardOwnerWatch::ClipboardOwnerWatch()
{
    Display* display = XOpenDisplay(nullptr);
    int event = 0, error = 0;
    if (!display)
        return;
    if (!XFixesQueryExtension(display, &event, &error)) {
        XCloseDisplay(display);
        return;
    }
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                   | XFixesSelectionClientCloseNotifyMask);
    // Asked after subscribing, so that a change which comes just after this answer still arrives
    // as an event.
    m_owned = XGetSelectionOwner(display, clipboard) != None;
    XSync(display, False);
    m_display = display;
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

ClipboardOwnerWatch::~ClipboardOwnerWatch()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
}

std::optional<double> ClipboardOwnerWatch::firstChangeAfter(double ms) const
{
    std::lock_guard lock(m_mutex);
    // Stamps are appended in time order, so the first match is the earliest. The bound is strict:
    // with stamps 100 and 250, asking after 100 gives 250.
    for (const double change : m_changes)
        if (change > ms)
            return change;
    return std::nullopt;
}

void ClipboardOwnerWatch::run()
{
    auto* display = static_cast<Display*>(m_display);
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    while (m_running) {
        // Xlib may already have read events off the socket, where poll would not see them, so its
        // queue is asked first. The 50 ms limit bounds how long the destructor waits for the
        // thread.
        if (XPending(display) == 0) {
            (void)poll(&fd, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        const double seen = WindowShownWatch::monotonicMs();
        const auto& change = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        m_owned = change.subtype == XFixesSetSelectionOwnerNotify && change.owner != None;
        if (change.subtype != XFixesSetSelectionOwnerNotify)
            continue; // the owner went: nothing was put there
        std::lock_guard lock(m_mutex);
        m_changes.push_back(seen);
    }
}

} // namespace tirn::bench
