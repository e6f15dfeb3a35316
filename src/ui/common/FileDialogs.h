#pragma once

#include "ui/common/FileQuestion.h"
#include "ui/common/FileWindow.h"

#include <QString>

class QWidget;

namespace tirn {

// Every file question the program asks is made here: the desktop's own chooser where it
// answers, the program's own `FileWindow` where none does (Qt's dialogs checked the typed path
// on the disk at each key, and listed and sorted folders of thousands of files, on the
// window's thread). Main thread.
class FileDialogs {
public:
    // Asks over `parent`'s window and returns at once; `answered` runs once with the path chosen,
    // or an empty one once cancelled, unless `parent` goes first.
    static FileQuestion* ask(QWidget* parent, FileQuestion::Asked asked, FileQuestion::Answered answered);
    // The program's own window, opening on `start`: a folder, or a file, whose folder it opens on
    // with the file's name typed. It does not delete itself.
    static FileWindow* make(QWidget* parent, const QString& caption, FileWindow::Purpose purpose,
                            const QString& start = {}, const QString& filter = {});
};

} // namespace tirn
