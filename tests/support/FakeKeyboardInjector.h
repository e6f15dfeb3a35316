#pragma once

#include "platform/KeyboardInjector.h"

#include <QStringList>

namespace tirn {

// Records keystrokes instead of posting them: for tests.
class FakeKeyboardInjector : public KeyboardInjector {
public:
    bool trusted = true;
    bool terminal = false;
    bool failPresses = false;
    bool heldModifiers = false; // the user holds a modifier key
    QStringList presses;        // "paste", "paste-terminal", "return", "backspace", "type:<text>"

    bool isTrusted() override { return trusted; }
    bool focusedWindowIsTerminal() override { return terminal; }
    bool pressPaste(bool inTerminal) override
    {
        return record(inTerminal ? QStringLiteral("paste-terminal") : QStringLiteral("paste"), inTerminal ? 3 : 2);
    }
    bool pressReturn() override { return record(QStringLiteral("return"), 1); }
    bool pressBackspace() override { return record(QStringLiteral("backspace"), 1); }
    bool typeText(const QString& text) override { return record(QStringLiteral("type:") + text, text.toUcs4().size()); }
    qint64 keyDownCount() const override { return keyDowns; }
    bool modifiersHeld() override { return heldModifiers; }

    // As the display server sees them: one per backspace, Return and typed character, and
    // the paste's Ctrl (and Shift in a terminal) besides its V.
    qint64 keyDowns = 0;

private:
    bool record(const QString& press, qint64 downs = 0)
    {
        if (failPresses)
            return false;
        presses.append(press);
        keyDowns += downs;
        return true;
    }
};

} // namespace tirn
