#pragma once

#include "platform/KeyboardInjector.h"
#include "platform/null/NullClipboard.h"

#include <QStringList>

namespace tirn {

// Records keystrokes instead of posting them: for tests.
class FakeKeyboardInjector : public KeyboardInjector {
public:
    bool trusted = true;
    bool failPresses = false;
    bool heldModifiers = false; // the user holds a modifier key
    // The window in front: an ordinary program's, unless a test makes it a terminal's.
    FocusedWindow focused{7, QStringLiteral("gedit"), QStringLiteral("Gedit")};
    // Where the program in front reads the text from when the paste keystroke reaches it; none:
    // a program that does nothing with the keystroke.
    NullClipboard* pastesFrom = nullptr;
    // "paste", "paste-ctrl-shift-v", "paste-shift-insert", "return", "backspace", "type:<text>"
    QStringList presses;

    bool isTrusted() override
    {
        ++trustAsked;
        return trusted;
    }
    FocusedWindow focusedWindow() override { return focused; }
    bool pressPaste(PasteKeystroke keystroke) override
    {
        const bool shifted = keystroke == PasteKeystroke::ctrlShiftV;
        const QString press = shifted                  ? QStringLiteral("paste-ctrl-shift-v")
            : keystroke == PasteKeystroke::shiftInsert ? QStringLiteral("paste-shift-insert")
                                                       : QStringLiteral("paste");
        // Ctrl (and Shift), or Shift, then the key.
        const bool posted = record(press, shifted ? 3 : 2);
        if (posted && pastesFrom)
            pastesFrom->readBy(focused.id);
        return posted;
    }
    bool pressReturn() override { return record(QStringLiteral("return"), 1); }
    bool pressBackspace() override { return record(QStringLiteral("backspace"), 1); }
    bool typeText(const QString& text) override { return record(QStringLiteral("type:") + text, text.toUcs4().size()); }
    qint64 keyDownCount() const override { return keyDowns; }
    bool modifiersHeld() override { return heldModifiers; }

    // As the display server sees them: one per backspace, Return and typed character, and
    // the paste's modifiers besides its key.
    qint64 keyDowns = 0;
    // How many times it was asked whether it can post keystrokes (which opens its connection).
    int trustAsked = 0;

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
