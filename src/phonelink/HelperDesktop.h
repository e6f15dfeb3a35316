#pragma once

#include "platform/PasteOutcome.h"

#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

// What the phone link does to the desktop: the text-injection and clipboard operations of the
// dictation road (a layer it cannot reach itself) and the process in front. The application
// fills it in at start-up; until then nothing is typed or pasted and copies go to the
// session's clipboard as plain text. Main thread.
struct HelperDesktop {
    // Pastes at the cursor, and tells what became of the text once it is known: pasted only
    // once the program in front has read it; otherwise it waits on the clipboard, put there
    // by the paste itself unless no keystroke could go.
    std::function<QCoro::Task<PasteOutcome>(const QString& text)> paste;
    // Erases `backspaces` characters, then types the text; false when a keystroke failed.
    std::function<bool(int backspaces, const QString& text)> type;
    std::function<void(const QString& text)> copy;
    // Synthetic keystrokes can reach other programs at all.
    std::function<bool()> isTrusted;
    // The process id of the application in front; nothing when none is in front or it does not tell.
    std::function<std::optional<qint64>()> frontmostProcess;
    // Keystrokes posted so far into any window, by whatever part of the program: a count that
    // moves between two of live typing's own edits means something else reached the window.
    std::function<qint64()> keystrokesSent;

    // Every operation present: the missing ones fall back to the behaviour described above.
    static HelperDesktop completed(HelperDesktop desktop);
};

} // namespace tirn
