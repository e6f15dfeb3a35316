#pragma once

#include <QAbstractFileIconProvider>
#include <QIcon>
#include <QString>

#include <array>

namespace tirn {

// The icon and the kind Qt's file dialogs show beside each file they list, told from what the
// listing already holds (a folder or not, the name's extension). Qt's own provider finds a
// file's kind by opening and reading it and looks its icon up in the icon theme, and the
// dialog's model asks it on the window's thread for every file of each folder it lists, so that
// a folder of thousands of files (or one on a slow disk) held the window while a path was typed
// into the name field. Made on the main thread; then only read, there and on the listing's
// thread.
class FixedFileIcons : public QAbstractFileIconProvider {
public:
    FixedFileIcons();

    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
    // A folder's own icon is never looked for: there is nothing to set, and nothing written
    // here while the listing's thread reads.
    void setOptions(Options) override {}
    Options options() const override { return DontUseCustomDirectoryIcons; }

private:
    std::array<QIcon, 7> m_icons;
    QString m_folder;
    QString m_file;
    QString m_fileWithSuffix;
};

} // namespace tirn
