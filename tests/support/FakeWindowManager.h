/*
 * Sets by hand the X properties that code under test may read: WM_CLASS on windows it creates, and
 * the active window on the root. Requests go out over a private connection, so the windows belong
 * to a different X client than the test's own. The destructor takes the root property back before
 * it disconnects.
 */
#pragma once

// For tests on the session's real X server (TIRN_TEST_DISPLAY).
#include <QByteArray>

#include <cstring>

#include <xcb/xcb.h>

namespace tirn::test {

// Plays the window manager and another program's windows on a connection of its own.
class FakeWindowManager {
public:
    FakeWindowManager()
    {
        // A null display name makes xcb use the DISPLAY variable.
        m_c = xcb_connect(nullptr, nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_active = atom("_NET_ACTIVE_WINDOW");
    }
    ~FakeWindowManager()
    {
        // A root window's property outlives the client that set it, and would go on naming a
        // window that ended with this connection. The flush sends the buffered request before the
        // disconnect.
        xcb_delete_property(m_c, m_root, m_active);
        xcb_flush(m_c);
        xcb_disconnect(m_c);
    }

    xcb_window_t createWindow(const QByteArray& instance, const QByteArray& windowClass)
    {
        const xcb_window_t w = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // WM_CLASS holds two strings, each ended by a NUL: "ab" and "C" give the five bytes a, b,
        // 0, C, 0, and the size sent counts both NULs.
        const QByteArray wmClass = instance + '\0' + windowClass + '\0';
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(wmClass.size()), wmClass.constData());
        xcb_map_window(m_c, w);
        xcb_flush(m_c);
        return w;
    }

    void activate(xcb_window_t w)
    {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, m_active, XCB_ATOM_WINDOW, 32, 1, &w);
        // The server handles one connection's requests in order, so once this reply is in, the
        // property has been changed. The focus itself is not used.
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); // a round trip
    }

    // The window that holds the PRIMARY selection, none when nobody does.
    xcb_window_t primaryOwner()
    {
        auto* r = xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, XCB_ATOM_PRIMARY), nullptr);
        const xcb_window_t owner = r ? r->owner : xcb_window_t(XCB_WINDOW_NONE);
        free(r);
        return owner;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        // The 0 asks the server to create the atom if it does not exist yet, so NONE is left for a
        // failed request.
        auto* r = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_active = XCB_ATOM_NONE;
};

} // namespace tirn::test
