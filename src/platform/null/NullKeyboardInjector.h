#pragma once

#include "platform/KeyboardInjector.h"

namespace tirn {

// A session without a display to type into: every key press fails, so the text stays on the
// clipboard for the user to paste.
class NullKeyboardInjector : public KeyboardInjector {
public:
    bool isTrusted() override { return false; }
    FocusedWindow focusedWindow() override { return {}; }
    bool pressPaste(PasteKeystroke) override { return false; }
    bool pressReturn() override { return false; }
    bool pressBackspace() override { return false; }
    bool typeText(const QString&) override { return false; }
    qint64 keyDownCount() const override { return 0; }
};

} // namespace tirn
