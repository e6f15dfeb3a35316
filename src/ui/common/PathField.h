#pragma once

#include "ui/common/FolderLister.h"

#include <QLineEdit>

class QCompleter;
class QStringListModel;

namespace tirn {

// The file window's path field: a name in the folder shown, a path from it ("docs/a.json"), a
// path from the home folder ("~/docs") or an absolute one. Typing never waits on the disk: the
// folder of the typed path is read by a lister of its own in the background, and its names
// complete the text (a list under the field; Tab takes the part all completions share).
// Backspace in an empty field asks for the parent folder. Main thread.
class PathField : public QLineEdit {
    Q_OBJECT
public:
    explicit PathField(QWidget* parent = nullptr);

    // The folder a name without a path is in, and which names are completed.
    void setFolder(const QString& folder);
    void setQuery(const QStringList& patterns, bool foldersOnly);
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
    // Tab: the text lengthened to what every completion of it shares; false when it is already.
    bool completeCommonPart();

    FolderLister* m_lister;
    QStringListModel* m_names;
    QCompleter* m_completer;
    QString m_folder;
    QStringList m_patterns;
    bool m_foldersOnly = false;
    // The typed text up to its last "/", whose folder the completions come from.
    QString m_typedFolder;
    bool m_asked = false;
};

} // namespace tirn
