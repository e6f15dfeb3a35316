#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace tirn {

// Every file dialog the program opens is made here. Where the desktop has no dialog of its own
// to offer, they are Qt's: their listing asks the icon provider, on the window's thread, for the
// icon and the kind of every file of each folder it lists (Qt's own provider opens and reads
// each file for it), so that typing a path into the name field stalled the window at each key
// that entered a large folder. Here the dialogs take theirs from `FixedFileIcons`, which needs
// nothing but what the listing read on its own thread; typing a path, completing it, the folder
// lists and the filters are Qt's as ever. Main thread.
class FileDialogs {
public:
    // A dialog opening on `start`: a folder, or a file, whose folder it opens on with the file's
    // name chosen. It does not delete itself.
    static QFileDialog* make(QWidget* parent, const QString& caption, const QString& start = {},
                             const QString& filter = {});
    // A dialog run in a loop of its own until it closes, as QFileDialog's static functions do:
    // the file (or folder) chosen, or nothing once cancelled.
    static QString askOpenFile(QWidget* parent, const QString& caption, const QString& start, const QString& filter);
    static QString askSaveFile(QWidget* parent, const QString& caption, const QString& start, const QString& filter);
    static QString askFolder(QWidget* parent, const QString& caption, const QString& start);
    // Whether `dialog` lists its folders as the program's dialogs do.
    static bool isPrepared(const QFileDialog& dialog);
};

} // namespace tirn
