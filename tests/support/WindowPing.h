#pragma once

// How soon another program's window answers: the window manager's ping (_NET_WM_PING), which a
// Qt window answers from its event loop, so that its answer waits for whatever holds the
// program's main thread. Sent again and again on a thread of its own, over a display
// connection of its own.
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <xcb/xcb.h>

namespace tirn::test {

class WindowPing {
public:
    WindowPing(const QString& display, xcb_window_t window) : m_window(window)
    {
        m_c = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        // The answer goes to the root window, to those who listen to its changes (Qt's) or to its
        // children's (as the specification of the ping asks).
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        m_ready = m_protocols != XCB_ATOM_NONE && m_ping != XCB_ATOM_NONE;
    }
    ~WindowPing()
    {
        stop();
        if (m_c)
            xcb_disconnect(m_c);
    }
    WindowPing(const WindowPing&) = delete;
    WindowPing& operator=(const WindowPing&) = delete;

    bool isReady() const { return m_ready; }

    // Pings every `interval` from now on, each once the last one was answered.
    void start(std::chrono::milliseconds interval = std::chrono::milliseconds(20))
    {
        if (!m_ready || m_thread.joinable())
            return;
        m_stop = false;
        m_thread = std::thread([this, interval] { run(interval); });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // The longest wait for an answer so far, in milliseconds (one still awaited counts for as long
    // as it has waited).
    qint64 longestMs() const { return std::max(m_longest.load(), m_waiting.load()); }
    int answers() const { return m_answers.load(); }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

    void run(std::chrono::milliseconds interval)
    {
        using Clock = std::chrono::steady_clock;
        uint32_t stamp = 1000;
        while (!m_stop) {
            ++stamp;
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = m_window;
            message.type = m_protocols;
            message.data.data32[0] = m_ping;
            message.data.data32[1] = stamp;
            message.data.data32[2] = m_window;
            xcb_send_event(m_c, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
            xcb_flush(m_c);
            const Clock::time_point sent = Clock::now();
            bool answered = false;
            while (!m_stop && !answered) {
                while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
                    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                        const auto* reply = reinterpret_cast<xcb_client_message_event_t*>(event);
                        answered = answered
                            || (reply->type == m_protocols && reply->data.data32[0] == m_ping
                                && reply->data.data32[1] == stamp);
                    }
                    std::free(event);
                }
                const qint64 waited =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
                m_waiting = answered ? 0 : waited;
                if (answered) {
                    m_longest = std::max(m_longest.load(), waited);
                    ++m_answers;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            std::this_thread::sleep_for(interval);
        }
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_window = 0;
    xcb_window_t m_root = 0;
    xcb_atom_t m_protocols = XCB_ATOM_NONE;
    xcb_atom_t m_ping = XCB_ATOM_NONE;
    bool m_ready = false;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_longest{0};
    std::atomic<qint64> m_waiting{0};
    std::atomic<int> m_answers{0};
};

} // namespace tirn::test
