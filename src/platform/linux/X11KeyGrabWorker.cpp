#include "platform/linux/X11KeyGrabWorker.h"

#include <QTimer>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
// The XKB protocol header names a field "explicit".
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

namespace tirn {

void X11KeyGrabWorker::connected()
{
    // A held key must give one press and one release, not a stream of both.
    const auto use = xcb_xkb_use_extension_reply(connection(), xcb_xkb_use_extension(connection(), 1, 0), nullptr);
    if (use && use->supported) {
        const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        free(xcb_xkb_per_client_flags_reply(
            connection(), xcb_xkb_per_client_flags(connection(), XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0),
            nullptr));
    }
    free(use);
    loadKeyboard();
}

void X11KeyGrabWorker::connectionFailed()
{
    m_failed = true;
    for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it)
        Q_EMIT grabFailed(it.key(), KeyGrabFailure::noDisplay);
    m_grabs.clear();
    m_heldAtGrab.clear();
    noteHolding();
}

void X11KeyGrabWorker::loadKeyboard()
{
    const xcb_setup_t* setup = xcb_get_setup(connection());
    m_minKeycode = setup->min_keycode;
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    m_keysyms.clear();
    m_keysymsPerKeycode = 0;
    if (auto* r = xcb_get_keyboard_mapping_reply(
            connection(), xcb_get_keyboard_mapping(connection(), setup->min_keycode, count), nullptr)) {
        m_keysymsPerKeycode = r->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
        const int n = xcb_get_keyboard_mapping_keysyms_length(r);
        m_keysyms = QList<uint32_t>(syms, syms + n);
        free(r);
    }
    auto keysymsOf = [this](uint8_t keycode) {
        QList<uint32_t> out;
        const int base = (keycode - m_minKeycode) * m_keysymsPerKeycode;
        for (int i = 0; i < m_keysymsPerKeycode && base + i < m_keysyms.size(); ++i)
            out.append(m_keysyms.at(base + i));
        return out;
    };
    m_modifierKeycodes.clear();
    m_altMask = XCB_MOD_MASK_1;
    m_superMask = XCB_MOD_MASK_4;
    m_numLockMask = 0;
    if (auto* r = xcb_get_modifier_mapping_reply(connection(), xcb_get_modifier_mapping(connection()), nullptr)) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(r);
        const int perModifier = r->keycodes_per_modifier;
        bool altFound = false, superFound = false;
        for (int mod = 0; mod < 8; ++mod) {
            for (int k = 0; k < perModifier; ++k) {
                const uint8_t code = codes[mod * perModifier + k];
                if (!code)
                    continue;
                m_modifierKeycodes.insert(code);
                if (mod < 3)
                    continue; // Shift, Lock and Control have fixed bits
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
    // Keys that only modify (Super, Alt…) never count as another key press, mapped or not.
    for (int kc = 0; m_keysymsPerKeycode && kc < m_keysyms.size() / m_keysymsPerKeycode; ++kc)
        if (KeyCombination::isModifierKeysym(m_keysyms.at(kc * m_keysymsPerKeycode)))
            m_modifierKeycodes.insert(uint8_t(m_minKeycode + kc));
    m_escapeKeycodes = keycodesFor(XK_Escape);
}

QList<uint8_t> X11KeyGrabWorker::keycodesFor(uint32_t keysym) const
{
    QList<uint8_t> out;
    if (!m_keysymsPerKeycode)
        return out;
    KeySym lower = 0, upper = 0;
    XConvertCase(keysym, &lower, &upper);
    // The first two levels of the first group: the key's own symbol with and without Shift.
    const int levels = std::min(2, m_keysymsPerKeycode);
    for (int kc = 0; kc < m_keysyms.size() / m_keysymsPerKeycode; ++kc) {
        for (int level = 0; level < levels; ++level) {
            const uint32_t sym = m_keysyms.at(kc * m_keysymsPerKeycode + level);
            if (sym != NoSymbol && (sym == lower || sym == upper)) {
                out.append(uint8_t(m_minKeycode + kc));
                break;
            }
        }
    }
    return out;
}

uint16_t X11KeyGrabWorker::maskFor(uint8_t modifiers) const
{
    uint16_t mask = 0;
    if (modifiers & KeyCombination::Shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & KeyCombination::Control)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & KeyCombination::Alt)
        mask |= m_altMask;
    if (modifiers & KeyCombination::Super)
        mask |= m_superMask;
    return mask;
}

QList<uint16_t> X11KeyGrabWorker::lockVariants() const
{
    QList<uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (m_numLockMask)
        variants << m_numLockMask << uint16_t(m_numLockMask | XCB_MOD_MASK_LOCK);
    return variants;
}

QSet<X11KeyGrabWorker::Key> X11KeyGrabWorker::keysHeldByOthers(const QString& exceptID) const
{
    QSet<Key> keys;
    for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
        if (it.key() == exceptID)
            continue;
        for (const uint8_t code : it->keycodes)
            keys.insert({code, it->modifiers});
    }
    return keys;
}

bool X11KeyGrabWorker::grabKeys(const QList<Key>& keys, bool synchronous)
{
    QList<QPair<Key, xcb_void_cookie_t>> sent;
    for (const Key& key : keys) {
        for (const uint16_t lock : lockVariants()) {
            const auto cookie =
                xcb_grab_key_checked(connection(), 0, root(), uint16_t(key.second | lock), key.first,
                                     XCB_GRAB_MODE_ASYNC, synchronous ? XCB_GRAB_MODE_SYNC : XCB_GRAB_MODE_ASYNC);
            sent.append({{key.first, uint16_t(key.second | lock)}, cookie});
        }
    }
    bool ok = true;
    QList<Key> granted;
    for (const auto& [key, cookie] : sent) {
        if (xcb_generic_error_t* error = xcb_request_check(connection(), cookie)) {
            ok = false;
            free(error);
        } else {
            granted.append(key);
        }
    }
    if (!ok) {
        for (const Key& key : granted)
            xcb_ungrab_key(connection(), key.first, root(), key.second);
    }
    flush();
    return ok;
}

void X11KeyGrabWorker::ungrabKeys(const QList<Key>& keys)
{
    for (const Key& key : keys)
        for (const uint16_t lock : lockVariants())
            xcb_ungrab_key(connection(), key.first, root(), uint16_t(key.second | lock));
    flush();
}

bool X11KeyGrabWorker::applyGrab(const QString& id, Grab& grab)
{
    grab.keycodes = keycodesFor(grab.combination.keysym);
    grab.modifiers = maskFor(grab.combination.modifiers);
    if (grab.keycodes.isEmpty()) {
        Q_EMIT grabFailed(id, KeyGrabFailure::noSuchKey);
        return false;
    }
    // Two of our ids may share a combination: the server holds it once.
    const QSet<Key> held = keysHeldByOthers(id);
    QList<Key> wanted;
    for (const uint8_t code : grab.keycodes)
        if (!held.contains({code, grab.modifiers}))
            wanted.append({code, grab.modifiers});
    if (!grabKeys(wanted, false)) {
        Q_EMIT grabFailed(id, KeyGrabFailure::taken);
        return false;
    }
    return true;
}

void X11KeyGrabWorker::releaseGrab(const QString& id)
{
    const auto it = m_grabs.constFind(id);
    if (it == m_grabs.constEnd())
        return;
    const Grab grab = *it;
    m_grabs.erase(it);
    noteHolding();
    const QSet<Key> held = keysHeldByOthers(id);
    QList<Key> unused;
    for (const uint8_t code : grab.keycodes)
        if (!held.contains({code, grab.modifiers}))
            unused.append({code, grab.modifiers});
    ungrabKeys(unused);
}

void X11KeyGrabWorker::noteHolding()
{
    bool any = false;
    for (const Grab& grab : std::as_const(m_grabs))
        any = any || grab.down;
    holding = any;
}

void X11KeyGrabWorker::catchUp(quint64 token)
{
    readUpToNow();
    caughtUp = token;
}

void X11KeyGrabWorker::grab(const QString& id, const KeyCombination& combination)
{
    if (!connection()) {
        Q_EMIT grabFailed(id, KeyGrabFailure::noDisplay);
        return;
    }
    // The same combination grabbed again (a handler added for its release) is the same press.
    if (m_grabs.value(id).combination != combination)
        releaseHeldAtGrab(id);
    releaseGrab(id);
    Grab grab;
    grab.combination = combination;
    if (!applyGrab(id, grab))
        return;
    m_grabs.insert(id, grab);
    if (m_everGrabbed.contains(id))
        return;
    m_everGrabbed.insert(id);
    if (!heldNow(grab))
        return;
    m_heldAtGrab.insert(id);
    {
        std::lock_guard lock(m_heldMutex);
        m_heldSeconds.remove(id); // how long it lasted is not known
    }
    Q_EMIT pressed(id);
    watchHeldAtGrab();
}

bool X11KeyGrabWorker::heldNow(const Grab& grab) const
{
    xcb_connection_t* c = connection();
    const auto keymapCookie = xcb_query_keymap(c);
    const auto pointerCookie = xcb_query_pointer(c, root());
    xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(c, keymapCookie, nullptr);
    xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(c, pointerCookie, nullptr);
    bool keyDown = false;
    if (keymap)
        for (const uint8_t code : grab.keycodes)
            keyDown = keyDown || (keymap->keys[code / 8] & (1u << (code % 8)));
    const uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | m_altMask | m_superMask;
    const bool modifiers = pointer && (pointer->mask & relevant) == grab.modifiers;
    free(keymap);
    free(pointer);
    return keyDown && modifiers;
}

void X11KeyGrabWorker::watchHeldAtGrab()
{
    if (!m_heldWatch) {
        m_heldWatch = new QTimer(this);
        m_heldWatch->setInterval(15);
        connect(m_heldWatch, &QTimer::timeout, this, [this] {
            const QStringList ids(m_heldAtGrab.cbegin(), m_heldAtGrab.cend());
            for (const QString& id : ids) {
                const auto it = m_grabs.constFind(id);
                if (it == m_grabs.constEnd() || !heldNow(*it))
                    releaseHeldAtGrab(id);
            }
        });
    }
    if (!m_heldWatch->isActive())
        m_heldWatch->start();
}

void X11KeyGrabWorker::releaseHeldAtGrab(const QString& id)
{
    if (!m_heldAtGrab.remove(id))
        return;
    if (m_heldAtGrab.isEmpty() && m_heldWatch)
        m_heldWatch->stop();
    Q_EMIT released(id);
}

void X11KeyGrabWorker::ungrab(const QString& id)
{
    releaseHeldAtGrab(id);
    if (connection())
        releaseGrab(id);
}

void X11KeyGrabWorker::applyEscape()
{
    QList<Key> keys;
    for (const uint8_t code : m_escapeKeycodes)
        keys.append({code, 0});
    if (m_escapeWatched)
        grabKeys(keys, true); // a key someone else holds just goes unwatched
    else
        ungrabKeys(keys);
}

void X11KeyGrabWorker::setEscapeWatched(bool on)
{
    if (on == m_escapeWatched)
        return;
    m_escapeWatched = on;
    if (connection())
        applyEscape();
}

void X11KeyGrabWorker::handleEvent(xcb_generic_event_t* event)
{
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        // The keyboard map changed (a program may lend itself a spare key for a moment). Only
        // combinations whose keys really moved are grabbed again; a held one stays held.
        const QList<uint8_t> oldEscape = m_escapeKeycodes;
        loadKeyboard();
        if (m_escapeWatched && oldEscape != m_escapeKeycodes) {
            QList<Key> old;
            for (const uint8_t code : oldEscape)
                old.append({code, 0});
            ungrabKeys(old);
            applyEscape();
        }
        const QStringList ids = m_grabs.keys();
        for (const QString& id : ids) {
            const Grab current = m_grabs.value(id);
            if (keycodesFor(current.combination.keysym) == current.keycodes
                && maskFor(current.combination.modifiers) == current.modifiers)
                continue;
            releaseGrab(id);
            Grab grab;
            grab.combination = current.combination;
            grab.down = current.down;
            grab.pressTime = current.pressTime;
            if (applyGrab(id, grab))
                m_grabs.insert(id, grab);
        }
        noteHolding();
        return;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return;
    const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    const uint8_t code = key->detail;
    if (type == XCB_KEY_RELEASE) {
        for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
            if (it->down && it->keycodes.contains(code)) {
                it->down = false;
                {
                    std::lock_guard lock(m_heldMutex);
                    m_heldSeconds.insert(it.key(), uint32_t(key->time - it->pressTime) / 1000.0);
                }
                noteHolding();
                Q_EMIT released(it.key());
            }
        }
        return;
    }
    if (m_escapeWatched && m_escapeKeycodes.contains(code)) {
        // Let the press go on to the focused window as if nobody had grabbed it.
        xcb_allow_events(connection(), XCB_ALLOW_REPLAY_KEYBOARD, key->time);
        xcb_flush(connection());
        Q_EMIT escapePressed();
    }
    const uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | m_altMask | m_superMask;
    bool matched = false;
    for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
        if (!it->keycodes.contains(code))
            continue;
        // The held key repeats with whatever modifiers are still down (the user may have let
        // go of Super and Alt first): that is the same press, never another key.
        if (it->down) {
            matched = true;
            continue;
        }
        if ((key->state & relevant) != it->modifiers)
            continue;
        matched = true;
        // Pressed anew while the press of the launch still counts as held: that one is over.
        releaseHeldAtGrab(it.key());
        it->down = true;
        it->pressTime = key->time;
        holding = true;
        Q_EMIT pressed(it.key());
    }
    if (matched)
        return;
    // While a combination of ours holds the keyboard, every key comes to us instead of the
    // window it was meant for.
    if (holding)
        ++takenKeys;
    if (m_keyPressWatch && !m_modifierKeycodes.contains(code))
        Q_EMIT otherKeyPressed();
}

} // namespace tirn
