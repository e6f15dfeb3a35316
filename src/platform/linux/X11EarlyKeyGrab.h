#pragma once

#include "platform/KeySymbols.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace tirn {

// The dictation shortcuts' keys, grabbed by the launcher (src/launcher) as the process starts,
// before the program's libraries are loaded: on a display connection of its own, which the
// program's key grabber (`X11KeyGrabWorker`) then goes on with, so that a press made at any moment
// of the start-up waits on that connection for it, and none falls between two grabs. Without Qt.
class X11EarlyKeyGrab {
public:
    struct Wanted {
        std::string id;
        KeySymbols::Combination combination;
    };
    struct Grab {
        std::string id;
        KeySymbols::Combination combination;
        std::vector<uint8_t> keycodes;
        uint16_t modifiers = 0; // the server's mask
        // Already held down when grabbed (pressed before the grab existed).
        bool heldAtGrab = false;
    };

    // Connects to $DISPLAY and grabs each combination another program does not hold; nothing
    // when there is no display or nothing could be grabbed. Waits for the X server.
    static std::unique_ptr<X11EarlyKeyGrab> make(const std::vector<Wanted>& wanted);
    // Lets the keys go with the connection, unless the grabber took it.
    ~X11EarlyKeyGrab();
    X11EarlyKeyGrab(const X11EarlyKeyGrab&) = delete;
    X11EarlyKeyGrab& operator=(const X11EarlyKeyGrab&) = delete;

    // The program's side, on its main thread: the launch offers its grab once; the session's key
    // grabber takes it as it is made, and one nobody took (a run without X11 shortcuts) is let go.
    static void offer(std::unique_ptr<X11EarlyKeyGrab> grab);
    static std::unique_ptr<X11EarlyKeyGrab> take();
    static void dropUntaken();

    // The connection becomes the caller's.
    xcb_connection_t* takeConnection();
    int screenNumber() const { return m_screenNumber; }
    const std::vector<Grab>& grabs() const { return m_grabs; }

private:
    X11EarlyKeyGrab() = default;

    xcb_connection_t* m_connection = nullptr;
    int m_screenNumber = 0;
    std::vector<Grab> m_grabs;
};

} // namespace tirn
