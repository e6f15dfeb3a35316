#include "ui/common/FileDialogs.h"

#include <QPointer>

namespace tirn {

namespace {

QString chosenIn(FileWindow* made)
{
    QPointer<FileWindow> window(made);
    const bool accepted = window->exec() == QDialog::Accepted;
    if (!window)
        return {};
    const QString chosen = accepted ? window->chosen() : QString();
    delete window.data();
    return chosen;
}

} // namespace

FileWindow* FileDialogs::make(QWidget* parent, const QString& caption, FileWindow::Purpose purpose,
                              const QString& start, const QString& filter)
{
    return new FileWindow(parent, caption, purpose, start, filter);
}

QString FileDialogs::askOpenFile(QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    return chosenIn(make(parent, caption, FileWindow::Purpose::openFile, start, filter));
}

QString FileDialogs::askSaveFile(QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    return chosenIn(make(parent, caption, FileWindow::Purpose::saveFile, start, filter));
}

QString FileDialogs::askFolder(QWidget* parent, const QString& caption, const QString& start)
{
    return chosenIn(make(parent, caption, FileWindow::Purpose::chooseFolder, start));
}

} // namespace tirn
