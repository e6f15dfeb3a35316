#include "ui/common/FileDialogs.h"

#include "ui/common/FixedFileIcons.h"

#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTreeView>

namespace tirn {

namespace {

// One for the run, never destroyed: a dialog's listing thread may still ask it while its dialog
// goes, and the last dialog may go after the exit handlers.
FixedFileIcons& fixedFileIcons()
{
    static auto* icons = new FixedFileIcons;
    return *icons;
}

QString chosenIn(QFileDialog* made)
{
    QPointer<QFileDialog> dialog(made);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return {};
    const QString chosen = accepted ? dialog->selectedFiles().value(0) : QString();
    delete dialog.data();
    return chosen;
}

} // namespace

QFileDialog* FileDialogs::make(QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    auto* dialog = new QFileDialog(parent, caption, start, filter);
    dialog->setIconProvider(&fixedFileIcons());
    // Every row of a list is one line high: the lists measure one row, not each of a folder's
    // thousands (the details list asked each row's date, and the clock's time zone file, for it).
    if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView")))
        details->setUniformRowHeights(true);
    if (auto* names = dialog->findChild<QListView*>(QStringLiteral("listView")))
        names->setUniformItemSizes(true);
    if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); field && field->completer())
        if (auto* completions = qobject_cast<QListView*>(field->completer()->popup()))
            completions->setUniformItemSizes(true);
    return dialog;
}

QString FileDialogs::askOpenFile(QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    QFileDialog* dialog = make(parent, caption, start, filter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return chosenIn(dialog);
}

QString FileDialogs::askSaveFile(QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    QFileDialog* dialog = make(parent, caption, start, filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    return chosenIn(dialog);
}

QString FileDialogs::askFolder(QWidget* parent, const QString& caption, const QString& start)
{
    QFileDialog* dialog = make(parent, caption, start);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    return chosenIn(dialog);
}

bool FileDialogs::isPrepared(const QFileDialog& dialog)
{
    return dialog.iconProvider() == &fixedFileIcons();
}

} // namespace tirn
