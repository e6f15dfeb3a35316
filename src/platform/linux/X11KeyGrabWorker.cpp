#include "platform/linux/X11KeyGrabWorker.h"

#include <QTimer>

#include <algorithm>

#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace tirn {

namespace {

xcb_connection_t* connectionOf(X11EarlyKeyGrab* early)
{
    return early ? early->takeConnection() : nullptr;
}

} // namespace

X11KeyGrabWorker::X11KeyGrabWorker(QByteArray displayName, std::unique_ptr<X11EarlyKeyGrab> early)
    : X11EventWorker(std::move(displayName), connectionOf(early.get()), early ? early->screenNumber() : 0)
{
    if (early)
        m_earlyGrabs = early->grabs();
}

void X11KeyGrabWorker::connected()
{
    // The launch's connection asked for it already.
    if (m_earlyGrabs.empty())
        X11Keyboard::askDetectableAutoRepeat(connection());
    loadKeyboard();
    takeEarlyGrabs();
}

void X11KeyGrabWorker::takeEarlyGrabs()
{
    for (const X11EarlyKeyGrab::Grab& early : std::exchange(m_earlyGrabs, {})) {
        const QString id = QString::fromStdString(early.id);
        Grab grab;
        grab.combination = KeyCombination{early.combination.keysym, early.combination.modifiers};
        grab.keycodes = QList<uint8_t>(early.keycodes.begin(), early.keycodes.end());
        grab.modifiers = early.modifiers;
        m_grabs.insert(id, grab);
        m_everGrabbed.insert(id);
        if (!early.heldAtGrab)
            continue;
        m_heldAtGrab.insert(id);
        Q_EMIT pressed(id);
        watchHeldAtGrab();
    }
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
    m_keyboard.load(connection());
    m_escapeKeycodes = keycodesFor(XK_Escape);
}

QList<uint8_t> X11KeyGrabWorker::keycodesFor(uint32_t keysym) const
{
    const std::vector<uint8_t> codes = m_keyboard.keycodesFor(keysym);
    return QList<uint8_t>(codes.begin(), codes.end());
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
    std::vector<X11Keyboard::Key> wanted;
    for (const Key& key : keys)
        wanted.push_back({key.first, key.second});
    const bool ok = m_keyboard.grab(connection(), root(), wanted, synchronous);
    flush();
    return ok;
}

void X11KeyGrabWorker::ungrabKeys(const QList<Key>& keys)
{
    std::vector<X11Keyboard::Key> held;
    for (const Key& key : keys)
        held.push_back({key.first, key.second});
    m_keyboard.ungrab(connection(), root(), held);
    flush();
}

bool X11KeyGrabWorker::applyGrab(const QString& id, Grab& grab)
{
    grab.keycodes = keycodesFor(grab.combination.keysym);
    grab.modifiers = m_keyboard.maskFor(grab.combination.modifiers);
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
    // The same combination grabbed again (a handler added for its release, the launch's grab taken
    // over) is the same press, on keys the server holds for us already: letting them go for a
    // moment would give a press made then to the window in front.
    const auto current = m_grabs.constFind(id);
    if (current != m_grabs.constEnd() && current->combination == combination
        && current->keycodes == keycodesFor(combination.keysym)
        && current->modifiers == m_keyboard.maskFor(combination.modifiers)) {
        m_everGrabbed.insert(id);
        return;
    }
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
    const std::vector<uint8_t> keycodes(grab.keycodes.begin(), grab.keycodes.end());
    return m_keyboard.heldNow(connection(), root(), keycodes, grab.modifiers);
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
                && m_keyboard.maskFor(current.combination.modifiers) == current.modifiers)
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
    const uint16_t relevant = m_keyboard.relevantMask();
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
    if (m_keyPressWatch && !m_keyboard.isModifierKey(code))
        Q_EMIT otherKeyPressed();
}

} // namespace tirn
