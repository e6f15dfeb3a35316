#pragma once

#include <QString>

namespace tirn {

// The keystroke that pastes the text we put on the clipboard into the focused window.
// Terminals leave Ctrl+V to the program running inside them: most paste the clipboard with
// Ctrl+Shift+V, and the xterm family has no clipboard key at all, only Shift+Insert, which
// pastes the PRIMARY selection.
enum class PasteKeystroke { ctrlV, ctrlShiftV, shiftInsert };

namespace paste_keystroke {
// By the focused window's class, either part of WM_CLASS, in any case; Ctrl+V for every
// program that is not a known terminal.
PasteKeystroke forWindowClass(const QString& instance, const QString& windowClass);
// Whether the program reads the PRIMARY selection, not the clipboard, on that keystroke.
bool readsSelection(PasteKeystroke keystroke);
} // namespace paste_keystroke

} // namespace tirn
