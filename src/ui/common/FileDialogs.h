#pragma once

#include "ui/common/FileWindow.h"

#include <QString>

class QWidget;

namespace tirn {

// Every file dialog the program opens is made here, and is the program's own `FileWindow`:
// Qt's checked the typed path on the disk at each key, and listed and sorted folders of
// thousands of files, on the window's thread. Main thread.
class FileDialogs {
public:
    // A window opening on `start`: a folder, or a file, whose folder it opens on with the file's
    // name typed. It does not delete itself.
    static FileWindow* make(QWidget* parent, const QString& caption, FileWindow::Purpose purpose,
                            const QString& start = {}, const QString& filter = {});
    // A window run in a loop of its own until it closes: the file (or folder) chosen, or
    // nothing once cancelled.
    static QString askOpenFile(QWidget* parent, const QString& caption, const QString& start, const QString& filter);
    static QString askSaveFile(QWidget* parent, const QString& caption, const QString& start, const QString& filter);
    static QString askFolder(QWidget* parent, const QString& caption, const QString& start);
};

} // namespace tirn
