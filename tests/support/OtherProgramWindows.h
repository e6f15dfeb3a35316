#pragma once

// For tests on the session's real X server (TIRN_TEST_DISPLAY), where a window manager runs.
#include "support/Await.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace tirn::test {

// Another program's top-level windows, on a display connection of their own, framed and
// focused by the session's window manager. A window is made the active one the way a pager
// or a taskbar asks for it, and the manager's own answer is waited for. On a display that no
// window manager runs on (a test's private one), it names the active window itself.
class OtherProgramWindows {
public:
    // The windows of a program of their own, or, given its connection, of that program.
    explicit OtherProgramWindows(xcb_connection_t* program = nullptr)
        : m_c(program ? program : xcb_connect(nullptr, nullptr)), m_owned(!program)
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_active = atom("_NET_ACTIVE_WINDOW");
        m_wmState = atom("WM_STATE");
        m_managed = hasProperty(m_root, atom("_NET_SUPPORTING_WM_CHECK"));
    }
    ~OtherProgramWindows()
    {
        if (m_named) {
            xcb_delete_property(m_c, m_root, m_active);
            xcb_flush(m_c);
        }
        if (m_owned)
            xcb_disconnect(m_c);
    }
    OtherProgramWindows(const OtherProgramWindows&) = delete;
    OtherProgramWindows& operator=(const OtherProgramWindows&) = delete;

    // A new window of the given WM_CLASS, once the window manager has taken it in; none when
    // it never did.
    xcb_window_t createWindow(const QByteArray& instance, const QByteArray& windowClass)
    {
        const xcb_window_t w = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_root, 0, 0, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const QByteArray wmClass = instance + '\0' + windowClass + '\0';
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(wmClass.size()), wmClass.constData());
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(windowClass.size()), windowClass.constData());
        xcb_map_window(m_c, w);
        xcb_flush(m_c);
        return !m_managed || isManaged(w) ? w : xcb_window_t(XCB_WINDOW_NONE);
    }

    // True once the window manager manages `w` (any program's window): it has framed it and
    // given it its state.
    bool isManaged(xcb_window_t w)
    {
        return spinUntil([&] { return hasProperty(w, m_wmState); }, std::chrono::seconds(10));
    }

    // Asks the window manager to activate `w`; true once it has.
    bool activate(xcb_window_t w)
    {
        if (!m_managed) {
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, m_active, XCB_ATOM_WINDOW, 32, 1, &w);
            m_named = true;
            return activeWindow() == w;
        }
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = w;
        message.type = m_active;
        message.data.data32[0] = 2; // from a pager: the manager obeys without second-guessing
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_c, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(m_c);
        return spinUntil([&] { return activeWindow() == w; }, std::chrono::seconds(10));
    }

    // The active window the window manager announces, none when there is none.
    xcb_window_t activeWindow()
    {
        auto* r =
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, m_root, m_active, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t active = XCB_WINDOW_NONE;
        if (r && xcb_get_property_value_length(r) >= 4)
            std::memcpy(&active, xcb_get_property_value(r), sizeof active);
        std::free(r);
        return active;
    }

    // The window that holds the PRIMARY selection, none when nobody does.
    xcb_window_t primaryOwner()
    {
        auto* r = xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, XCB_ATOM_PRIMARY), nullptr);
        const xcb_window_t owner = r ? r->owner : xcb_window_t(XCB_WINDOW_NONE);
        std::free(r);
        return owner;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* r = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    bool hasProperty(xcb_window_t w, xcb_atom_t property)
    {
        auto* r = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
                                         nullptr);
        const bool has = r && r->type != XCB_ATOM_NONE;
        std::free(r);
        return has;
    }

    xcb_connection_t* m_c = nullptr;
    bool m_owned = false;
    xcb_window_t m_root = 0;
    xcb_atom_t m_active = XCB_ATOM_NONE;
    xcb_atom_t m_wmState = XCB_ATOM_NONE;
    bool m_managed = false; // a window manager runs on the display
    bool m_named = false;   // the active window was named here, for want of one
};

} // namespace tirn::test
