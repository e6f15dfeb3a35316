/*
 * Turns symbols and modifiers into the key codes and bits one X server uses, and grabs keys with
 * them. load() takes a snapshot of the server's maps, and the lookups, masks and lock variants are
 * computed from that snapshot without asking the server again. So load() has to run first, and
 * again after a map change. Grabbing and the held-key test do talk to the server and wait for its
 * replies.
 */
#include "platform/linux/X11Keyboard.h"

#include "platform/KeySymbols.h"

#include <algorithm>
#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
// The XKB protocol header names a field "explicit".
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

namespace tirn {

void X11Keyboard::askDetectableAutoRepeat(xcb_connection_t* connection)
{
    // XKB requests are only valid once the client has negotiated the extension. Without support,
    // auto-repeat is left as it was.
    const auto use = xcb_xkb_use_extension_reply(connection, xcb_xkb_use_extension(connection, 1, 0), nullptr);
    if (use && use->supported) {
        const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        // The flag is passed twice, as the bit to change and as its new value. The reply is
        // fetched only to wait for it and free it.
        free(xcb_xkb_per_client_flags_reply(
            connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
    }
    free(use);
}

std::vector<uint32_t> X11Keyboard::keysymsOf(uint8_t keycode) const
{
    std::vector<uint32_t> out;
    // The map is one flat list, a row per key code. With a lowest code of 8 and 7 symbols per
    // code, code 38 starts at (38 - 8) * 7 = 210 and owns entries 210 to 216.
    const int base = (keycode - m_minKeycode) * m_keysymsPerKeycode;
    for (int i = 0; i < m_keysymsPerKeycode && base + i < int(m_keysyms.size()); ++i)
        out.push_back(m_keysyms[size_t(base + i)]);
    return out;
}

void X11Keyboard::load(xcb_connection_t* connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    m_minKeycode = setup->min_keycode;
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    // Emptied first, so a failed request leaves an empty map, for which the lookups find nothing,
    // and not a stale one.
    m_keysyms.clear();
    m_keysymsPerKeycode = 0;
    if (auto* r = xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr)) {
        m_keysymsPerKeycode = r->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
        const int n = xcb_get_keyboard_mapping_keysyms_length(r);
        m_keysyms.assign(syms, syms + n);
        free(r);
    }
    std::fill(m_modifierKeycodes.begin(), m_modifierKeycodes.end(), false);
    // Back to the usual bits on every load, so a Num Lock bit from an earlier map does not linger.
    // Alt and Super keep these values if no key for them turns up below.
    m_altMask = XCB_MOD_MASK_1;
    m_superMask = XCB_MOD_MASK_4;
    m_numLockMask = 0;
    if (auto* r = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr)) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(r);
        const int perModifier = r->keycodes_per_modifier;
        bool altFound = false, superFound = false;
        for (int mod = 0; mod < 8; ++mod) {
            for (int k = 0; k < perModifier; ++k) {
                const uint8_t code = codes[mod * perModifier + k];
                // Zero marks an unused slot in the modifier table.
                if (!code)
                    continue;
                m_modifierKeycodes[code] = true;
                if (mod < 3)
                    continue; // Shift, Lock and Control have fixed bits
                // Needs the keyboard map read above. Row 6 is Mod4, so a Super key found there
                // gives 1 << 6 = 0x40. The first Alt and the first Super found win, whereas a
                // later Num Lock replaces an earlier one.
                for (const uint32_t sym : keysymsOf(code)) {
                    const uint16_t bit = uint16_t(1u << mod);
                    if (sym == XK_Num_Lock)
                        m_numLockMask = bit;
                    else if ((sym == XK_Alt_L || sym == XK_Alt_R) && !altFound) {
                        m_altMask = bit;
                        altFound = true;
                    } else if ((sym == XK_Super_L || sym == XK_Super_R) && !superFound) {
                        m_superMask = bit;
                        superFound = true;
                    }
                }
            }
        }
        free(r);
    }
    // Keys that only modify count as such, mapped as modifiers or not.
    for (size_t kc = 0; m_keysymsPerKeycode && kc < m_keysyms.size() / size_t(m_keysymsPerKeycode); ++kc)
        if (KeySymbols::isModifier(m_keysyms[kc * size_t(m_keysymsPerKeycode)]))
            m_modifierKeycodes[size_t(m_minKeycode + kc) & 0xff] = true;
}

std::vector<uint8_t> X11Keyboard::keycodesFor(uint32_t keysym) const
{
    std::vector<uint8_t> out;
    // Also keeps the division below from dividing by zero.
    if (!m_keysymsPerKeycode)
        return out;
    KeySym lower = 0, upper = 0;
    // Either case of a letter finds its key: asking for A gives a and A, and both are compared.
    XConvertCase(keysym, &lower, &upper);
    const size_t perKeycode = size_t(m_keysymsPerKeycode);
    const size_t levels = std::min<size_t>(2, perKeycode);
    for (size_t kc = 0; kc < m_keysyms.size() / perKeycode; ++kc) {
        for (size_t level = 0; level < levels; ++level) {
            const uint32_t sym = m_keysyms[kc * perKeycode + level];
            if (sym != NoSymbol && (sym == lower || sym == upper)) {
                out.push_back(uint8_t(m_minKeycode + kc));
                // A letter key often matches on both levels; stopping at the first lists its code
                // once.
                break;
            }
        }
    }
    return out;
}

// Alt and Super depend on the loaded map, so a mask worked out before a new load() may no longer
// fit.
uint16_t X11Keyboard::maskFor(uint8_t modifiers) const
{
    uint16_t mask = 0;
    if (modifiers & KeySymbols::shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & KeySymbols::control)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & KeySymbols::alt)
        mask |= m_altMask;
    if (modifiers & KeySymbols::super)
        mask |= m_superMask;
    return mask;
}

uint16_t X11Keyboard::relevantMask() const
{
    return XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | m_altMask | m_superMask;
}

// The server matches a grab's modifiers exactly, locks included. With Num Lock on 0x10, the
// variants are 0, 0x02, 0x10 and 0x12, so Control (0x04) is grabbed as 0x04, 0x06, 0x14 and 0x16.
std::vector<uint16_t> X11Keyboard::lockVariants() const
{
    std::vector<uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (m_numLockMask) {
        variants.push_back(m_numLockMask);
        variants.push_back(uint16_t(m_numLockMask | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

bool X11Keyboard::isModifierKey(uint8_t keycode) const
{
    return m_modifierKeycodes[keycode];
}

bool X11Keyboard::grab(xcb_connection_t* connection, xcb_window_t root, const std::vector<Key>& keys,
                       bool synchronous) const
{
    // All requests go out before the first verdict is awaited, which saves a round trip per grab.
    // An empty key list counts as success.
    std::vector<std::pair<Key, xcb_void_cookie_t>> sent;
    for (const Key& key : keys) {
        for (const uint16_t lock : lockVariants()) {
            const uint16_t modifiers = uint16_t(key.second | lock);
            // In synchronous mode the server freezes the keyboard when the key is pressed, until
            // this client allows events again.
            const auto cookie = xcb_grab_key_checked(connection, 0, root, modifiers, key.first, XCB_GRAB_MODE_ASYNC,
                                                     synchronous ? XCB_GRAB_MODE_SYNC : XCB_GRAB_MODE_ASYNC);
            sent.push_back({{key.first, modifiers}, cookie});
        }
    }
    bool ok = true;
    std::vector<Key> granted;
    for (const auto& [key, cookie] : sent) {
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            ok = false;
            free(error);
        } else {
            granted.push_back(key);
        }
    }
    // The granted masks already include their lock bits, so they are released one by one here and
    // not through ungrab(), which would add the variants again.
    if (!ok)
        for (const Key& key : granted)
            xcb_ungrab_key(connection, key.first, root, key.second);
    xcb_flush(connection);
    return ok;
}

// The variants come from the current Num Lock bit, so keys must be released before load() changes
// it, or grabs made with the old bit stay behind.
void X11Keyboard::ungrab(xcb_connection_t* connection, xcb_window_t root, const std::vector<Key>& keys) const
{
    for (const Key& key : keys)
        for (const uint16_t lock : lockVariants())
            xcb_ungrab_key(connection, key.first, root, uint16_t(key.second | lock));
    xcb_flush(connection);
}

bool X11Keyboard::heldNow(xcb_connection_t* connection, xcb_window_t root, const std::vector<uint8_t>& keycodes,
                          uint16_t modifiers) const
{
    // Both queries are sent before either reply is awaited, so they cost one round trip and
    // describe nearly the same moment.
    const auto keymapCookie = xcb_query_keymap(connection);
    const auto pointerCookie = xcb_query_pointer(connection, root);
    xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(connection, keymapCookie, nullptr);
    xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(connection, pointerCookie, nullptr);
    bool keyDown = false;
    if (keymap)
        for (const uint8_t code : keycodes)
            keyDown = keyDown || (keymap->keys[code / 8] & (1u << (code % 8)));
    // The keymap has one bit per code: code 38 is bit 6 of byte 4. Locks and mouse buttons are
    // masked out, so Control with Caps Lock (0x06) still equals 0x04, while an added Shift gives
    // 0x05 and fails. A missing reply counts as not held.
    const bool held = keyDown && pointer && (pointer->mask & relevantMask()) == modifiers;
    free(keymap);
    free(pointer);
    return held;
}

} // namespace tirn
