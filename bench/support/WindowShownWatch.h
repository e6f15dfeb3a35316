#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

struct xcb_connection_t;

namespace tirn::bench {

// Sees windows come on the screen of the session's X server ($DISPLAY), on a connection of
// its own: when a process's first top-level window is mapped, which is when a person sees it
// (and what `xdotool search --sync --onlyvisible --pid` waits for). Works with or without a
// window manager that reparents the windows. Made before the process starts, so that nothing
// it maps is missed.
class WindowShownWatch {
public:
    WindowShownWatch();
    ~WindowShownWatch();
    WindowShownWatch(const WindowShownWatch&) = delete;
    WindowShownWatch& operator=(const WindowShownWatch&) = delete;

    bool connected() const { return m_c != nullptr; }
    // The CLOCK_MONOTONIC time, in milliseconds, at which a window whose _NET_WM_PID is `pid`
    // was seen mapped; nothing when none was within `limit` or once `running` says false.
    std::optional<double> waitForWindowOf(qint64 pid, std::chrono::milliseconds limit,
                                          const std::function<bool()>& running);

    static double monotonicMs();

private:
    std::optional<qint64> windowPid(quint32 window);
    void follow(quint32 window);

    xcb_connection_t* m_c = nullptr;
    quint32 m_root = 0;
    quint32 m_pidAtom = 0;
};

} // namespace tirn::bench
