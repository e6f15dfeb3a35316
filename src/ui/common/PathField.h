#pragma once

#include "ui/common/FolderLister.h"

#include <QLineEdit>

class QCompleter;
class QStringListModel;

namespace tirn {

// The file window's path field: a name in the folder shown, a path from it ("docs/a.json"), a
// path from the home folder ("~/docs") or an absolute one. Typing never waits on the disk: the
// folder of the typed path is read by a lister of its own in the background (the folder shown
// comes with the window's listing), and its names
// complete the text (a list under the field; Tab takes the part all completions share).
// Backspace pressed in an empty field asks for the parent folder; held down to clear a name, it
// stops once the field is empty. Main thread.
class PathField : public QLineEdit {
    Q_OBJECT
public:
    explicit PathField(QWidget* parent = nullptr);

    // The folder a name without a path is in, and which names are completed.
    void setFolder(const QString& folder);
    void setQuery(const QStringList& patterns, bool foldersOnly, bool hidden = false);
    // The listing of the folder shown, read by the window for the same names: a text without a
    // path is completed from it, so that folder is read once.
    void showListing(const std::shared_ptr<const FolderListing>& listing);
    // Shows the name of a row of the folder shown as a person reads it (`shown`); while the text
    // stays so, it names that row's file (`name`, as the disk holds it).
    void showName(const QString& shown, const QString& name);
    // The absolute path the text names ("~" is the home folder); empty for an empty text.
    QString resolved() const;
    static QString resolve(const QString& text, const QString& folder);

Q_SIGNALS:
    void parentWanted();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void followText(const QString& text);
    void takeListing(const std::shared_ptr<const FolderListing>& listing);
    // The folder whose names complete the text now.
    QString typedFolderPath() const;
    // Tab: the text lengthened to what every completion of it shares; false when it is already.
    bool completeCommonPart();

    FolderLister* m_lister;
    QStringListModel* m_names;
    QCompleter* m_completer;
    QString m_folder;
    QStringList m_patterns;
    bool m_foldersOnly = false;
    bool m_hidden = false;
    // Whether the names completing the text now include those that begin with a dot.
    bool m_listsHidden = false;
    // The row named by `showName`, while the text shows it.
    QString m_shownName;
    QString m_rowName;
    // The typed text up to its last "/", whose folder the completions come from.
    QString m_typedFolder;
    bool m_asked = false;
    // The window's listing of the folder shown, for the same names.
    std::shared_ptr<const FolderListing> m_shown;
};

} // namespace tirn
