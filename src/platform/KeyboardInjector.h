#pragma once

#include "platform/PasteKeystroke.h"

#include <QString>

namespace tirn {

// Synthetic keystrokes into whatever window has the keyboard focus.
class KeyboardInjector {
public:
    virtual ~KeyboardInjector() = default;

    // Whether keystrokes can reach other programs at all (here: an X11 session with XTEST).
    virtual bool isTrusted() = 0;
    // The window that has the keyboard focus: its identifier (under X11 the client window that
    // names its class) and the two parts of its class; an identifier of 0 when none is known.
    struct FocusedWindow {
        quint64 id = 0;
        QString instance;
        QString windowClass;
    };
    virtual FocusedWindow focusedWindow() = 0;
    // Each returns true only when every key event of the press was posted, and returns once the
    // display server has handled them: a key grab that took them has been sent them already.
    virtual bool pressPaste(PasteKeystroke keystroke) = 0;
    virtual bool pressReturn() = 0;
    virtual bool pressBackspace() = 0;
    // Types the text as Unicode characters, whatever the keyboard layout.
    virtual bool typeText(const QString& text) = 0;
    // Key-down events posted so far, modifiers included: what the session's input monitors
    // will see of our keystrokes.
    virtual qint64 keyDownCount() const = 0;
    // Whether the user holds a modifier key (Shift, Ctrl, Alt, Super, AltGr) now, lock keys
    // aside: a keystroke posted meanwhile would reach the focused window with it.
    virtual bool modifiersHeld() { return false; }
};

} // namespace tirn
