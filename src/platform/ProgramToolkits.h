#pragma once

#include <QtGlobal>

#include <optional>

namespace tirn {

// What the program behind a window is made with, as far as a paste cares: whether its toolkit
// follows the clipboard's owner, asking each new owner for its formats as it takes the
// clipboard and judging a paste keystroke by the last formats it saw (GTK's, Qt's, Java's), or
// leaves the clipboard alone until it pastes (Tk, Xaw as in xterm, Motif, plain Xlib and xcb
// programs). Main thread; the look at a process is made off it.
class ProgramToolkits {
public:
    virtual ~ProgramToolkits() = default;

    // Begins the look at the process `process` (an id of this machine's processes), the program
    // of the window `window`, and returns at once; a look already made or under way stands.
    virtual void lookAt(quint64 window, qint64 process) = 0;
    // What the look at that window's process found, once it has: whether the program may follow
    // the clipboard's owner. Nothing while it is under way or was never begun, and when the
    // process could not be known (gone, another user's, its libraries unreadable).
    virtual std::optional<bool> followsClipboardOwner(quint64 window, qint64 process) const = 0;
};

} // namespace tirn
