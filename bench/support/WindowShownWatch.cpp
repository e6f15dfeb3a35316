/*
 * Listens on the X root window for new top-level windows and follows each of them, until one that
 * carries the wanted _NET_WM_PID is mapped. The constructor subscribes, so creations from then on
 * queue on the connection, and `waitForWindowOf` can be called later without losing them.
 * Everything goes over the one connection `m_c`, which stays null when the server could not be
 * reached.
 */
#include "support/WindowShownWatch.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include <poll.h>

#include <xcb/xcb.h>

namespace tirn::bench {

WindowShownWatch::WindowShownWatch()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // On failure xcb_connect gives back a connection object in an error state, which still has to
    // be disconnected to be freed.
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return;
    }
    m_c = c;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    // New top-level windows, and, without a window manager, their mapping.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
    const char name[] = "_NET_WM_PID";
    // The 0 asks the server to create the atom when no client has used the name yet, so it is
    // valid before any window sets the property.
    auto* reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
    m_pidAtom = reply ? reply->atom : 0;
    free(reply);
    xcb_flush(m_c);
}

WindowShownWatch::~WindowShownWatch()
{
    if (m_c)
        xcb_disconnect(m_c);
}

// Seconds and nanoseconds as milliseconds: 12 s and 345000000 ns give 12345.0.
double WindowShownWatch::monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Waits for a round trip to the server. One 32-bit value is asked for; a window already gone, or a
// property that is not set, has no 4-byte value and gives nothing.
std::optional<qint64> WindowShownWatch::windowPid(quint32 window)
{
    auto* reply =
        xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<qint64> pid;
    if (reply && xcb_get_property_value_length(reply) == 4)
        pid = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
    free(reply);
    return pid;
}

void WindowShownWatch::follow(quint32 window)
{
    // A window manager moves the window into a frame of its own: its mapping is then told to
    // the window's own listeners only.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_c, window, XCB_CW_EVENT_MASK, &mask);
}

// Events are taken off the queue as they are looked at, those of other processes' windows
// included, so a later call for another `pid` does not see them again.
std::optional<double> WindowShownWatch::waitForWindowOf(qint64 pid, std::chrono::milliseconds limit,
                                                        const std::function<bool()>& running)
{
    if (!m_c)
        return std::nullopt;
    const double deadline = monotonicMs() + double(limit.count());
    const auto mappedBy = [&](xcb_window_t w) {
        const auto owner = windowPid(w);
        return owner && *owner == pid;
    };
    while (monotonicMs() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
            // Read before the round trips below, so that they don't add to the time returned.
            const double seen = monotonicMs();
            std::optional<xcb_window_t> mapped;
            // The top bit marks events that another client sent; without the mask they would match
            // no case.
            switch (event->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                if (created->parent == m_root) {
                    // Followed before its state is asked: a window mapped in between shows in the
                    // reply, one mapped later sends its event.
                    follow(created->window);
                    // Mapped before the watch was in place: seen mapped now.
                    auto* attributes =
                        xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, created->window), nullptr);
                    if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED)
                        mapped = created->window;
                    free(attributes);
                }
                break;
            }
            case XCB_MAP_NOTIFY:
                mapped = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                break;
            default:
                break;
            }
            free(event);
            if (mapped && mappedBy(*mapped))
                return seen;
        }
        // Looked at once the queue is drained, so a window whose event had already come is still
        // reported when its process has ended. `running` must hold a function: calling an empty
        // one throws.
        if (xcb_connection_has_error(m_c) || !running())
            return std::nullopt;
        // Wakes as soon as the server sends something, or after 5 ms to look at the deadline and
        // `running` again.
        pollfd fd{xcb_get_file_descriptor(m_c), POLLIN, 0};
        ::poll(&fd, 1, 5);
    }
    return std::nullopt;
}

} // namespace tirn::bench
