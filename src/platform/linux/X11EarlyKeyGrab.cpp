/*
 * Opens a private display connection and grabs the wanted key combinations on it, recording for
 * each what was grabbed and whether it was already down. The result is parked in one static slot
 * by offer(), from which take() moves it out or dropUntaken() destroys it. The object owns the
 * connection until takeConnection() hands it over.
 */
#include "platform/linux/X11EarlyKeyGrab.h"

#include "platform/linux/X11Keyboard.h"

#include <utility>

#include <xcb/xcb.h>

namespace tirn {

namespace {

std::unique_ptr<X11EarlyKeyGrab>& offered()
{
    static std::unique_ptr<X11EarlyKeyGrab> grab;
    return grab;
}

} // namespace

std::unique_ptr<X11EarlyKeyGrab> X11EarlyKeyGrab::make(const std::vector<Wanted>& wanted)
{
    if (wanted.empty())
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        // xcb_connect returns an object even when connecting failed, and it must still be
        // disconnected to be freed.
        if (c)
            xcb_disconnect(c);
        return nullptr;
    }
    std::unique_ptr<X11EarlyKeyGrab> early(new X11EarlyKeyGrab());
    early->m_connection = c;
    early->m_screenNumber = screenNumber;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    // From here on, early owns the connection, so its destructor closes it on every early return.
    if (!it.rem)
        return nullptr;
    const xcb_window_t root = it.data->root;
    X11Keyboard::askDetectableAutoRepeat(c);
    X11Keyboard keyboard;
    keyboard.load(c);
    for (const Wanted& one : wanted) {
        Grab grab{one.id, one.combination, keyboard.keycodesFor(one.combination.keysym),
                  keyboard.maskFor(one.combination.modifiers), false};
        // No key of the current layout gives this symbol, so there is nothing to grab.
        if (grab.keycodes.empty())
            continue;
        // Two names may share a combination: the server holds it once.
        bool shared = false;
        // Only combinations kept so far are compared; a match skips the grab but still gets its
        // own entry under its own id.
        for (const Grab& made : early->m_grabs)
            shared = shared || (made.keycodes == grab.keycodes && made.modifiers == grab.modifiers);
        std::vector<X11Keyboard::Key> keys;
        for (const uint8_t code : grab.keycodes)
            keys.push_back({code, grab.modifiers});
        if (!shared && !keyboard.grab(c, root, keys, false))
            continue; // another program holds it: the grabber will say so
        grab.heldAtGrab = keyboard.heldNow(c, root, grab.keycodes, grab.modifiers);
        early->m_grabs.push_back(std::move(grab));
    }
    if (early->m_grabs.empty())
        return nullptr;
    return early;
}

X11EarlyKeyGrab::~X11EarlyKeyGrab()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

void X11EarlyKeyGrab::offer(std::unique_ptr<X11EarlyKeyGrab> grab)
{
    offered() = std::move(grab);
}

std::unique_ptr<X11EarlyKeyGrab> X11EarlyKeyGrab::take()
{
    // Moving out empties the slot, so a second take() gives null and a later dropUntaken() does
    // nothing.
    return std::move(offered());
}

void X11EarlyKeyGrab::dropUntaken()
{
    offered().reset();
}

xcb_connection_t* X11EarlyKeyGrab::takeConnection()
{
    // Leaving null behind keeps the destructor from closing a connection the caller now owns.
    return std::exchange(m_connection, nullptr);
}

} // namespace tirn
