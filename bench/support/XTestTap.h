#pragma once

#include <QString>

#include <optional>

namespace tirn::bench {

// Presses key combinations on the session's X server ($DISPLAY) through XTEST, on a
// connection of its own, and says when the server had them: the moments a benchmark times
// the program's answer from.
class XTestTap {
public:
    XTestTap();
    ~XTestTap();
    XTestTap(const XTestTap&) = delete;
    XTestTap& operator=(const XTestTap&) = delete;

    bool connected() const { return m_display != nullptr; }

    struct Moments {
        double pressed = 0;  // CLOCK_MONOTONIC ms: the server had every key down
        double released = 0; // … and every key up again
    };
    // One quick press of `combination` ("super+alt+d": modifiers first, let go of last).
    std::optional<Moments> tap(const QString& combination);

private:
    void* m_display = nullptr;
};

} // namespace tirn::bench
