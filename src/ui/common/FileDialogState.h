#pragma once

namespace tirn {

// Where Qt's file dialogs keep what they remember (the folders visited, their sizes): the user
// scope of Qt's settings, written and flushed to the disk at each dialog's end, on the window's
// thread, so that the Return that chose a file waited for a busy disk. The program keeps nothing
// else there: that scope goes to the session's runtime folder (`AppPaths::tempDir`; in a desktop
// session a file system in memory), where a dialog's end writes without waiting for a disk. Main
// thread, before the first dialog.
class FileDialogState {
public:
    static void install();
};

} // namespace tirn
