#pragma once

#include <QAbstractFileIconProvider>
#include <QIcon>
#include <QString>

#include <array>

namespace tirn {

// The icon and the kind the file window shows beside each file it lists, told from what the
// listing already holds (a folder or not, the name's extension): Qt's own provider finds a
// file's kind by opening and reading it and looks its icon up in the icon theme. Made once;
// then only read, on the window's thread and on the listing's.
class FixedFileIcons : public QAbstractFileIconProvider {
public:
    FixedFileIcons();

    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
    // The kind of the file `name`, a folder or not, from its suffix alone.
    QString kind(const QString& name, bool folder) const;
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
