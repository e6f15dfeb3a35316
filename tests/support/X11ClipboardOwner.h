/*
 * Plays the owning side of an X11 selection transfer, so that a test can see how a reader copes
 * with formats that are late or never come. `take` opens the connection, claims the selection and
 * starts a thread; that thread then reads the events and answers them until the destructor stops
 * it. The formats and atoms are settled before the thread starts and only read afterwards, so just
 * the stop flag and the request counter are atomic. Call `take` once per object, since assigning
 * over a running thread would end the program.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <poll.h>

#include <xcb/xcb.h>

namespace tirn::test {

// Another program that owns the CLIPBOARD selection (or the one named) over a raw display
// connection and answers
// only the requests it is told to: it offers TARGETS plus every target of `formats`, delivers
// those listed in `answered`, and leaves every other request without a reply, as a hung or
// stuck program does. With `answersTargets` false it does not even list its formats.
class X11ClipboardOwner {
public:
    X11ClipboardOwner(QMap<QByteArray, QByteArray> formats, QList<QByteArray> answered, bool answersTargets,
                      QByteArray selection = "CLIPBOARD")
        : m_formats(std::move(formats)),
          m_answered(std::move(answered)),
          m_answersTargets(answersTargets),
          m_selectionName(std::move(selection))
    {
    }
    ~X11ClipboardOwner()
    {
        // The thread uses the connection, so it must have ended before the disconnect; it sees the
        // flag within about one 20 ms poll.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_c)
            xcb_disconnect(m_c);
    }

    // True once the selection is ours.
    bool take()
    {
        int screen = 0;
        m_c = xcb_connect(nullptr, &screen);
        if (!m_c || xcb_connection_has_error(m_c))
            return false;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        // Steps to the screen the display name chose: ":0.1" gives 1, hence one step from the
        // first screen.
        for (int i = 0; i < screen && it.rem; ++i)
            xcb_screen_next(&it);
        m_window = xcb_generate_id(m_c);
        // Never mapped: it exists because a selection's owner must be a window.
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, it.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        m_clipboard = atom(m_selectionName.constData());
        m_targets = atom("TARGETS");
        for (auto it2 = m_formats.cbegin(); it2 != m_formats.cend(); ++it2)
            m_atoms.push_back(atom(it2.key().constData()));
        xcb_set_selection_owner(m_c, m_window, m_clipboard, XCB_CURRENT_TIME);
        // The server refuses a claim without an error, so only asking back tells whether it
        // succeeded.
        auto* owner = xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_clipboard), nullptr);
        const bool ours = owner && owner->owner == m_window;
        std::free(owner);
        if (ours)
            m_thread = std::thread([this] { serve(); });
        return ours;
    }

    int requestsSeen() const { return m_requests; }
    // The window that holds the selection.
    xcb_window_t window() const { return m_window; }
    // The program's display connection, once `take` has opened it.
    xcb_connection_t* connection() const { return m_c; }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    }

    void serve()
    {
        const int fd = xcb_get_file_descriptor(m_c);
        while (!m_stop) {
            // The time-out lets the loop notice `m_stop`, and also look at events xcb already
            // queued while it read a reply, for which the socket would not wake it.
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 20);
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
                // The top bit marks events sent by another client; masking it leaves the type.
                if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST)
                    answer(*reinterpret_cast<xcb_selection_request_event_t*>(e));
                std::free(e);
            }
        }
    }

    void answer(const xcb_selection_request_event_t& request)
    {
        // Counted before any decision, so requests left without a reply are included.
        ++m_requests;
        // Older clients may name no property; the convention is then to use the target's atom.
        const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        if (request.target == m_targets) {
            if (!m_answersTargets)
                return;
            std::vector<xcb_atom_t> offered{m_targets};
            offered.insert(offered.end(), m_atoms.begin(), m_atoms.end());
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(offered.size()), offered.data());
        } else {
            const auto at = std::find(m_atoms.begin(), m_atoms.end(), request.target);
            if (at == m_atoms.end())
                return;
            // `m_atoms` was filled in the map's sorted key order, so positions match: with
            // "text/plain" and "UTF8_STRING", index 0 is "UTF8_STRING" in both.
            const QByteArray name = m_formats.keys().at(int(at - m_atoms.begin()));
            if (!m_answered.contains(name))
                return;
            const QByteArray& bytes = m_formats[name];
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                uint32_t(bytes.size()), bytes.constData());
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        // Sent after the property is written, because the requestor reads it on receiving this
        // event.
        xcb_send_event(m_c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(m_c);
    }

    QMap<QByteArray, QByteArray> m_formats;
    QList<QByteArray> m_answered;
    bool m_answersTargets;
    QByteArray m_selectionName;
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = XCB_NONE, m_targets = XCB_NONE;
    std::vector<xcb_atom_t> m_atoms;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

} // namespace tirn::test
