#include "platform/linux/X11KeyGrabber.h"

#include "platform/linux/X11EventThread.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>

#include <atomic>
#include <mutex>

#include <qcoro/qcorotimer.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
// The XKB protocol header names a field "explicit".
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

namespace tirn {

class KeyGrabWorker : public X11EventWorker {
    Q_OBJECT
public:
    using X11EventWorker::X11EventWorker;

    void grab(const QString& id, const KeyCombination& combination);
    void ungrab(const QString& id);
    void setEscapeWatched(bool on);
    void setKeyPressWatch(bool on) { m_keyPressWatch = on; }
    void catchUp(quint64 token);

    // Read from any thread.
    std::atomic<bool> holding{false};
    std::atomic<quint64> takenKeys{0};
    std::atomic<quint64> caughtUp{0};
    std::optional<double> heldSeconds(const QString& id) const
    {
        std::lock_guard lock(m_heldMutex);
        const auto it = m_heldSeconds.constFind(id);
        return it == m_heldSeconds.constEnd() ? std::nullopt : std::optional<double>(*it);
    }

Q_SIGNALS:
    void pressed(const QString& id);
    void released(const QString& id);
    void grabFailed(const QString& id, tirn::KeyGrabFailure failure);
    void escapePressed();
    void otherKeyPressed();

protected:
    void connected() override;
    void handleEvent(xcb_generic_event_t* event) override;
    void connectionFailed() override;

private:
    struct Grab {
        KeyCombination combination;
        QList<uint8_t> keycodes;
        uint16_t modifiers = 0;
        bool down = false;
        uint32_t pressTime = 0; // the server's milliseconds
    };
    using Key = QPair<uint8_t, uint16_t>; // key code, modifier mask

    void loadKeyboard();
    QList<uint8_t> keycodesFor(uint32_t keysym) const;
    uint16_t maskFor(uint8_t modifiers) const;
    QList<uint16_t> lockVariants() const;
    QSet<Key> keysHeldByOthers(const QString& exceptID) const;
    // Sends the grabs and waits for the server's verdict.
    bool grabKeys(const QList<Key>& keys, bool synchronous);
    void ungrabKeys(const QList<Key>& keys);
    bool applyGrab(const QString& id, Grab& grab);
    void releaseGrab(const QString& id);
    void applyEscape();
    void noteHolding();

    QHash<QString, Grab> m_grabs;
    mutable std::mutex m_heldMutex;
    QHash<QString, double> m_heldSeconds;
    QList<uint8_t> m_escapeKeycodes;
    bool m_escapeWatched = false;
    bool m_keyPressWatch = false;
    bool m_failed = false;
    uint8_t m_minKeycode = 0;
    int m_keysymsPerKeycode = 0;
    QList<uint32_t> m_keysyms;
    QSet<uint8_t> m_modifierKeycodes;
    uint16_t m_altMask = XCB_MOD_MASK_1;
    uint16_t m_superMask = XCB_MOD_MASK_4;
    uint16_t m_numLockMask = 0;
};

void KeyGrabWorker::connected()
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

void KeyGrabWorker::connectionFailed()
{
    m_failed = true;
    for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it)
        Q_EMIT grabFailed(it.key(), KeyGrabFailure::noDisplay);
    m_grabs.clear();
    noteHolding();
}

void KeyGrabWorker::loadKeyboard()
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

QList<uint8_t> KeyGrabWorker::keycodesFor(uint32_t keysym) const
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

uint16_t KeyGrabWorker::maskFor(uint8_t modifiers) const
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

QList<uint16_t> KeyGrabWorker::lockVariants() const
{
    QList<uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (m_numLockMask)
        variants << m_numLockMask << uint16_t(m_numLockMask | XCB_MOD_MASK_LOCK);
    return variants;
}

QSet<KeyGrabWorker::Key> KeyGrabWorker::keysHeldByOthers(const QString& exceptID) const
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

bool KeyGrabWorker::grabKeys(const QList<Key>& keys, bool synchronous)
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

void KeyGrabWorker::ungrabKeys(const QList<Key>& keys)
{
    for (const Key& key : keys)
        for (const uint16_t lock : lockVariants())
            xcb_ungrab_key(connection(), key.first, root(), uint16_t(key.second | lock));
    flush();
}

bool KeyGrabWorker::applyGrab(const QString& id, Grab& grab)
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

void KeyGrabWorker::releaseGrab(const QString& id)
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

void KeyGrabWorker::noteHolding()
{
    bool any = false;
    for (const Grab& grab : std::as_const(m_grabs))
        any = any || grab.down;
    holding = any;
}

void KeyGrabWorker::catchUp(quint64 token)
{
    readUpToNow();
    caughtUp = token;
}

void KeyGrabWorker::grab(const QString& id, const KeyCombination& combination)
{
    if (!connection()) {
        Q_EMIT grabFailed(id, KeyGrabFailure::noDisplay);
        return;
    }
    releaseGrab(id);
    Grab grab;
    grab.combination = combination;
    if (applyGrab(id, grab))
        m_grabs.insert(id, grab);
}

void KeyGrabWorker::ungrab(const QString& id)
{
    if (connection())
        releaseGrab(id);
}

void KeyGrabWorker::applyEscape()
{
    QList<Key> keys;
    for (const uint8_t code : m_escapeKeycodes)
        keys.append({code, 0});
    if (m_escapeWatched)
        grabKeys(keys, true); // a key someone else holds just goes unwatched
    else
        ungrabKeys(keys);
}

void KeyGrabWorker::setEscapeWatched(bool on)
{
    if (on == m_escapeWatched)
        return;
    m_escapeWatched = on;
    if (connection())
        applyEscape();
}

void KeyGrabWorker::handleEvent(xcb_generic_event_t* event)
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

X11KeyGrabber::X11KeyGrabber(QByteArray displayName, QObject* parent) : KeyGrabber(parent)
{
    qRegisterMetaType<tirn::KeyGrabFailure>();
    auto w = std::make_unique<KeyGrabWorker>(std::move(displayName));
    connect(w.get(), &KeyGrabWorker::pressed, this, &KeyGrabber::pressed, Qt::QueuedConnection);
    connect(w.get(), &KeyGrabWorker::released, this, &KeyGrabber::released, Qt::QueuedConnection);
    connect(w.get(), &KeyGrabWorker::grabFailed, this, &KeyGrabber::grabFailed, Qt::QueuedConnection);
    connect(w.get(), &KeyGrabWorker::escapePressed, this, &KeyGrabber::escapePressed, Qt::QueuedConnection);
    connect(w.get(), &KeyGrabWorker::otherKeyPressed, this, &KeyGrabber::otherKeyPressed, Qt::QueuedConnection);
    m_thread = std::make_unique<X11EventThread>(std::move(w));
}

X11KeyGrabber::~X11KeyGrabber() = default;

KeyGrabWorker* X11KeyGrabber::worker() const
{
    return static_cast<KeyGrabWorker*>(m_thread->worker());
}

void X11KeyGrabber::grab(const QString& id, const KeyCombination& combination)
{
    KeyGrabWorker* w = worker();
    QMetaObject::invokeMethod(
        w, [w, id, combination] { w->grab(id, combination); }, Qt::QueuedConnection);
}

void X11KeyGrabber::ungrab(const QString& id)
{
    KeyGrabWorker* w = worker();
    QMetaObject::invokeMethod(
        w, [w, id] { w->ungrab(id); }, Qt::QueuedConnection);
}

void X11KeyGrabber::setEscapeWatched(bool on)
{
    KeyGrabWorker* w = worker();
    QMetaObject::invokeMethod(
        w, [w, on] { w->setEscapeWatched(on); }, Qt::QueuedConnection);
}

bool X11KeyGrabber::holdsKeyboard() const
{
    return worker()->holding;
}

quint64 X11KeyGrabber::keysTakenWhileHolding() const
{
    return worker()->takenKeys;
}

std::optional<double> X11KeyGrabber::heldSeconds(const QString& id) const
{
    return worker()->heldSeconds(id);
}

QCoro::Task<bool> X11KeyGrabber::readPendingKeys(std::chrono::milliseconds limit)
{
    KeyGrabWorker* w = worker();
    const quint64 token = ++m_catchUpToken;
    QMetaObject::invokeMethod(
        w, [w, token] { w->catchUp(token); }, Qt::QueuedConnection);
    QElapsedTimer waited;
    waited.start();
    while (w->caughtUp < token) {
        if (waited.elapsed() >= limit.count())
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }
    co_return true;
}

void X11KeyGrabber::setKeyPressWatch(bool on)
{
    KeyGrabWorker* w = worker();
    QMetaObject::invokeMethod(
        w, [w, on] { w->setKeyPressWatch(on); }, Qt::QueuedConnection);
}

} // namespace tirn

#include "X11KeyGrabber.moc"
