#pragma once

#include "platform/Clipboard.h"

#include <QString>

namespace tirn {

// Under X11 the clipboard's content lives only as long as the program that owns it. When the run
// ends owning it (the user's earlier content put back after a paste, a text left there to paste
// by hand), the content goes to a small process of ours, "tirn-clipboard-keeper", which owns it
// until another program copies something (or the session ends), then exits. A clipboard manager
// of the desktop takes the content from it as from any other owner.
class ClipboardKeeper {
public:
    static constexpr const char* programName = "tirn-clipboard-keeper";

    // Starts a keeper of `content`, handed over in a private file of the temporary folder that
    // the keeper removes as soon as it has read it (disk, a new process). False when no keeper
    // could be started; the file is gone then too.
    static bool start(const ClipboardContent& content);
    // The keeper's own run: reads and removes `file`, owns its content and serves it until another
    // program owns the clipboard. Needs a QGuiApplication on xcb; returns the exit code.
    static int serve(const QString& file);
    // Where the keeper is: beside the program, as built, or in its installed folder.
    static QString programPath();
};

} // namespace tirn
