#pragma once

#include <QFileDialog>

#include <functional>

namespace tirn {

// The file dialog of the settings' data block, made once for the whole run and shown again at
// each use, modal to the window that asks. Qt's dialog writes its own state (its history, its
// sizes) to the user's configuration when it is destroyed, a locked write flushed to the disk on
// the window's thread, which a busy disk holds for a long while: the Return that chose a file
// would wait for it. Kept, it is never destroyed while the program runs; between two uses it
// belongs to no window, so that a window closing does not take it along. Main thread.
class KeptFileDialog {
public:
    struct Request {
        QString title;
        QString folder;
        QString filter;
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
        QString fileName; // the name proposed to a save
    };

    // Shows the dialog over `over`'s window for one existing file to open, or one file to save
    // to, and returns at once; `chosen` runs with the path once the user has chosen it, never
    // when the dialog is cancelled or `over` is gone.
    static void ask(QWidget* over, const Request& request, std::function<void(const QString&)> chosen);
    // The dialog, once made (for the tests); null before the first use.
    static QFileDialog* shared();
};

} // namespace tirn
