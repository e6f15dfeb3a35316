#pragma once

#include <QString>

namespace tirn {

// What became of a text meant for the window in front, as the overlay, the home page and the
// phone link tell it.
enum class PasteOutcome {
    // Only put on the clipboard: a dictation from the main window, or one of our own windows
    // was in front.
    copied,
    // The program in front read the text it was sent.
    pasted,
    // The paste keystroke went, but the program in front was never seen reading the text (a
    // terminal that ignores the key, a window with nothing to paste into): the text stays on
    // the clipboard.
    unconfirmed,
    // No keystroke could go (keys still held, our own shortcut in the way): the text waits on
    // the clipboard.
    notPosted,
    // This session takes no synthetic keystrokes: the text waits on the clipboard.
    untrusted,
};

namespace paste_outcome {
// Whether the text is known to be in the window it was meant for, or where it was meant to be.
bool delivered(PasteOutcome outcome);
// The overlay's short line, and the page's, once the dictation is finished.
QString overlayText(PasteOutcome outcome);
QString pageText(PasteOutcome outcome);
} // namespace paste_outcome

} // namespace tirn
