#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

namespace tirn {

// The keyboard as one display connection sees it: which key codes type a symbol, which
// modifier bits Alt, Super and Num Lock are on, and the passive grabs of keys on the root
// window (every Caps Lock and Num Lock variant). Without Qt: the launcher grabs the dictation
// shortcut with it before the program's libraries are loaded, and `X11KeyGrabWorker` goes on
// with the same connection. Waits for the X server; never on the main thread.
class X11Keyboard {
public:
    using Key = std::pair<uint8_t, uint16_t>; // key code, modifier mask

    // A held key must give one press and one release, not a stream of both.
    static void askDetectableAutoRepeat(xcb_connection_t* connection);

    // Reads the server's keyboard and modifier maps.
    void load(xcb_connection_t* connection);

    // The first two levels of the first group: the key's own symbol with and without Shift.
    std::vector<uint8_t> keycodesFor(uint32_t keysym) const;
    // The server's mask for `KeySymbols` modifiers.
    uint16_t maskFor(uint8_t modifiers) const;
    // The modifier bits a combination is told by (Shift, Control, Alt, Super).
    uint16_t relevantMask() const;
    std::vector<uint16_t> lockVariants() const;
    // A key that only modifies (Super, Alt…), mapped as a modifier or not.
    bool isModifierKey(uint8_t keycode) const;

    // Grabs every key in every lock variant and waits for the server's verdict: all of them, or
    // none (those granted are let go again when one is refused).
    bool grab(xcb_connection_t* connection, xcb_window_t root, const std::vector<Key>& keys, bool synchronous) const;
    void ungrab(xcb_connection_t* connection, xcb_window_t root, const std::vector<Key>& keys) const;
    // Whether one of `keycodes` is down with exactly `modifiers` among the relevant ones.
    bool heldNow(xcb_connection_t* connection, xcb_window_t root, const std::vector<uint8_t>& keycodes,
                 uint16_t modifiers) const;

private:
    std::vector<uint32_t> keysymsOf(uint8_t keycode) const;

    uint8_t m_minKeycode = 0;
    int m_keysymsPerKeycode = 0;
    std::vector<uint32_t> m_keysyms;
    std::vector<bool> m_modifierKeycodes = std::vector<bool>(256, false);
    uint16_t m_altMask = XCB_MOD_MASK_1;
    uint16_t m_superMask = XCB_MOD_MASK_4;
    uint16_t m_numLockMask = 0;
};

} // namespace tirn
