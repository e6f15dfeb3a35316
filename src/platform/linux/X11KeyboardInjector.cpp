#include "platform/linux/X11KeyboardInjector.h"

#include "platform/DisplayLoss.h"
#include "platform/linux/X11DisplayLoss.h"

#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tirn {

namespace {

// Xlib's default handler ends the process on any protocol error; a refused key map change
// must only fail the keystroke.
int g_xErrors = 0;
int recordXError(Display*, XErrorEvent*)
{
    ++g_xErrors;
    return 0;
}

// How long a lent key code keeps its character: long enough for the focused program to
// read the changed keyboard map before it reads the key events.
constexpr int kLoanMs = 1500;

unsigned long keysymForCodePoint(char32_t cp)
{
    if (cp == U'\n' || cp == U'\r')
        return XK_Return;
    if (cp == U'\t')
        return XK_Tab;
    if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff))
        return cp;
    return 0x01000000UL | cp;
}

} // namespace

X11KeyboardInjector::X11KeyboardInjector(QByteArray displayName) : m_displayName(std::move(displayName))
{
}

X11KeyboardInjector::~X11KeyboardInjector()
{
    // Once the server has gone, the connection is left as it is: giving the key codes back or
    // closing it would only meet the loss again as the process ends.
    if (m_display && !DisplayLoss::happened()) {
        returnLoans();
        XCloseDisplay(m_display);
    }
}

bool X11KeyboardInjector::open()
{
    if (m_opened)
        return m_display != nullptr;
    m_opened = true;
    XSetErrorHandler(recordXError);
    m_display = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
    if (!m_display)
        return false;
    X11DisplayLoss::watch(m_display);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    m_hasXTest = XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor);
    if (m_hasXTest)
        XTestGrabControl(m_display, True); // keystrokes still go through while another client grabs the server

    int minKeycode = 0, maxKeycode = 0, perKeycode = 0;
    XDisplayKeycodes(m_display, &minKeycode, &maxKeycode);
    KeySym* map = XGetKeyboardMapping(m_display, minKeycode, maxKeycode - minKeycode + 1, &perKeycode);
    if (map) {
        for (int kc = minKeycode; kc <= maxKeycode; ++kc) {
            bool empty = true;
            for (int i = 0; i < perKeycode; ++i)
                empty = empty && map[(kc - minKeycode) * perKeycode + i] == NoSymbol;
            if (empty)
                m_spareKeycodes.append(unsigned(kc));
        }
        XFree(map);
    }
    // Loads Xlib's view of the keyboard map now, before any key code is lent.
    XKeysymToKeycode(m_display, XK_v);
    return true;
}

bool X11KeyboardInjector::isTrusted()
{
    return open() && m_hasXTest;
}

KeyboardInjector::FocusedWindow X11KeyboardInjector::focusedWindow()
{
    if (!open())
        return {};
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    // The focus may sit on a child of the application's window, the one that names its class.
    for (int depth = 0; focus != None && focus != PointerRoot && depth < 16; ++depth) {
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(m_display, focus, &hint)) {
            FocusedWindow window{quint64(focus), QString::fromLocal8Bit(hint.res_name),
                                 QString::fromLocal8Bit(hint.res_class)};
            XFree(hint.res_name);
            XFree(hint.res_class);
            return window;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, focus, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (parent == root)
            break;
        focus = parent;
    }
    // A window without a class still belongs to the program that will paste.
    return {focus != None && focus != PointerRoot ? quint64(focus) : 0, {}, {}};
}

bool X11KeyboardInjector::modifiersHeld()
{
    if (!open())
        return false;
    char down[32] = {};
    XQueryKeymap(m_display, down);
    XModifierKeymap* map = XGetModifierMapping(m_display);
    if (!map)
        return false;
    bool held = false;
    for (int modifier = 0; modifier < 8 && !held; ++modifier) {
        if (modifier == LockMapIndex)
            continue;
        for (int i = 0; i < map->max_keypermod && !held; ++i) {
            const KeyCode kc = map->modifiermap[modifier * map->max_keypermod + i];
            if (!kc || !(down[kc / 8] & (1 << (kc % 8))))
                continue;
            // Num Lock and the like sit among the modifiers but are toggles, not held keys.
            const KeySym sym = XkbKeycodeToKeysym(m_display, kc, 0, 0);
            held = sym != XK_Num_Lock && sym != XK_Caps_Lock && sym != XK_Shift_Lock && sym != XK_Scroll_Lock;
        }
    }
    XFreeModifiermap(map);
    return held;
}

bool X11KeyboardInjector::syncAndCheck()
{
    const int before = g_xErrors;
    XSync(m_display, False);
    return g_xErrors == before;
}

bool X11KeyboardInjector::tapKeycode(unsigned int keycode, bool ctrl, bool shift)
{
    if (!keycode)
        return false;
    const unsigned int ctrlCode = ctrl ? XKeysymToKeycode(m_display, XK_Control_L) : 0;
    const unsigned int shiftCode = shift ? XKeysymToKeycode(m_display, XK_Shift_L) : 0;
    if ((ctrl && !ctrlCode) || (shift && !shiftCode))
        return false;
    const int before = g_xErrors;
    bool ok = true;
    if (ctrl)
        ok = XTestFakeKeyEvent(m_display, ctrlCode, True, CurrentTime) && ok;
    if (shift)
        ok = XTestFakeKeyEvent(m_display, shiftCode, True, CurrentTime) && ok;
    ok = XTestFakeKeyEvent(m_display, keycode, True, CurrentTime) && ok;
    ok = XTestFakeKeyEvent(m_display, keycode, False, CurrentTime) && ok;
    m_keyDowns += 1 + (ctrl ? 1 : 0) + (shift ? 1 : 0);
    if (shift)
        ok = XTestFakeKeyEvent(m_display, shiftCode, False, CurrentTime) && ok;
    if (ctrl)
        ok = XTestFakeKeyEvent(m_display, ctrlCode, False, CurrentTime) && ok;
    // Whatever came of them, the server has handled the keys before this returns: their events
    // are on their way to the window or the grab that takes them, ahead of any answer the
    // server gives another connection afterwards.
    const bool synced = syncAndCheck();
    return ok && synced && g_xErrors == before;
}

bool X11KeyboardInjector::tapKeysym(unsigned long keysym, bool ctrl, bool shift)
{
    if (!isTrusted())
        return false;
    const KeyCode kc = XKeysymToKeycode(m_display, keysym);
    if (kc && XkbKeycodeToKeysym(m_display, kc, 0, 0) == keysym)
        return tapKeycode(kc, ctrl, shift);
    if (kc && !shift && XkbKeycodeToKeysym(m_display, kc, 0, 1) == keysym)
        return tapKeycode(kc, ctrl, true);
    return tapKeycode(lendKeycode(keysym), ctrl, shift);
}

unsigned int X11KeyboardInjector::lendKeycode(unsigned long keysym)
{
    if (const auto it = m_loans.constFind(keysym); it != m_loans.constEnd())
        return *it;
    if (m_loans.size() >= m_spareKeycodes.size()) {
        // Every spare code is lent: take them all back before lending again.
        returnLoans();
        if (m_spareKeycodes.isEmpty())
            return 0;
    }
    const unsigned int kc = m_spareKeycodes[m_loans.size()];
    KeySym syms[2] = {KeySym(keysym), KeySym(keysym)};
    XChangeKeyboardMapping(m_display, int(kc), 2, syms, 1);
    if (!syncAndCheck())
        return 0;
    m_loans.insert(keysym, kc);
    scheduleReturnOfLoans();
    return kc;
}

void X11KeyboardInjector::scheduleReturnOfLoans()
{
    const quint64 generation = ++m_loanGeneration;
    QTimer::singleShot(kLoanMs, &m_timerContext, [this, generation] {
        if (generation == m_loanGeneration)
            returnLoans();
    });
}

void X11KeyboardInjector::returnLoans()
{
    if (!m_display || m_loans.isEmpty())
        return;
    for (const unsigned int kc : std::as_const(m_loans)) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(m_display, int(kc), 2, none, 1);
    }
    m_loans.clear();
    syncAndCheck();
    // This connection reads no events otherwise: drop the queued ones and take in any map
    // change the user made meanwhile.
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == MappingNotify)
            XRefreshKeyboardMapping(&event.xmapping);
    }
}

bool X11KeyboardInjector::pressPaste(PasteKeystroke keystroke)
{
    switch (keystroke) {
    case PasteKeystroke::ctrlV:
        return tapKeysym(XK_v, true, false);
    case PasteKeystroke::ctrlShiftV:
        return tapKeysym(XK_v, true, true);
    case PasteKeystroke::shiftInsert:
        return tapKeysym(XK_Insert, false, true);
    }
    return false;
}

bool X11KeyboardInjector::pressReturn()
{
    return tapKeysym(XK_Return);
}

bool X11KeyboardInjector::pressBackspace()
{
    return tapKeysym(XK_BackSpace);
}

bool X11KeyboardInjector::typeText(const QString& text)
{
    if (!isTrusted())
        return false;
    const QList<uint> codePoints = text.toUcs4();
    // Lend every missing character its key code before the first stroke, so the focused
    // program reads one map that serves the whole burst.
    for (const uint cp : codePoints) {
        const unsigned long ks = keysymForCodePoint(cp);
        const KeyCode kc = XKeysymToKeycode(m_display, ks);
        const bool mapped =
            kc && (XkbKeycodeToKeysym(m_display, kc, 0, 0) == ks || XkbKeycodeToKeysym(m_display, kc, 0, 1) == ks);
        if (!mapped && m_loans.size() < m_spareKeycodes.size())
            lendKeycode(ks);
    }
    bool ok = true;
    for (const uint cp : codePoints)
        ok = tapKeysym(keysymForCodePoint(cp)) && ok;
    return ok;
}

} // namespace tirn
