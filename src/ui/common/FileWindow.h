#pragma once

#include "platform/FileChooser.h"
#include "ui/common/FolderLister.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QTreeView;

namespace tirn {

class FolderListModel;
class PathField;

// The program's file window, where the desktop offers no chooser of its own: a file to open, a
// file to save, or a folder to choose. Nothing in it waits on the disk on the window's thread:
// the folder shown and the folder of a typed path are read and sorted by `FolderLister`s on
// their own pool, and what a typed path names (a folder to enter, a file that exists, a folder
// that does not) is found there too before the window acts on it. Every name the disk holds is
// listed and can be chosen, one that is not UTF-8 or holds a newline shown readably. The path
// field has the keyboard at the opening; Return in it opens a folder or takes the file (in a
// window that chooses a folder, a name that does not exist yet is made), a press of Backspace in
// an empty field or Alt+Up shows the parent folder, Ctrl+H shows or hides the names that begin
// with a dot. The places picker offers the folder of the last choice, the home folder, the
// user's folders and mounted volumes. Saving over a file that exists asks first, "Annuler" the
// default; a save takes the suffix its filter names. Main thread.
class FileWindow : public QDialog {
    Q_OBJECT
public:
    using Purpose = FileChooser::Purpose;

    // What its button says: "Ouvrir", "Enregistrer", "Choisir".
    static QString acceptLabel(Purpose purpose);

    // `start`: the folder it opens on, or a file, whose folder it opens on with its name
    // typed. `filter`: "Texte (*.txt)", several separated by ";;"; none shows every file.
    FileWindow(QWidget* parent, const QString& caption, Purpose purpose, const QString& start = {},
               const QString& filter = {});
    ~FileWindow() override;

    Purpose purpose() const { return m_purpose; }
    // The suffix a saved name without one is given ("txt").
    void setDefaultSuffix(const QString& suffix) { m_defaultSuffix = suffix; }
    // The name typed in the path field.
    void selectFile(const QString& name);
    // Every folder the places picker offers.
    QStringList places() const;
    // The folder shown, and the one going to be once it is read.
    QString folder() const { return m_folder; }
    void openFolder(const QString& folder);
    // The path chosen; empty until the window is accepted.
    QString chosen() const { return m_chosen; }

    PathField* pathField() const { return m_field; }
    FolderListModel* rows() const { return m_rows; }
    QTreeView* list() const { return m_list; }
    // What the window says of the folder shown ("Lecture du dossier…"), or of a path refused.
    QString status() const;

    // Takes the typed path (or the row chosen) as the answer, once the disk says what it is.
    void accept() override;

Q_SIGNALS:
    void fileSelected(const QString& path);
    void folderListed();

private:
    void build(const QString& caption);
    void takeListing(const std::shared_ptr<const FolderListing>& listing);
    void goUp();
    void rowActivated(int row);
    void rowChosen(int row);
    void filterChosen(int index);
    void showPlaces();
    void showHidden(bool shown);
    void askNewFolderName();
    void makeFolder(const QString& path, bool choose);
    // What the disk says `path` is, then `decide` on it.
    void decideOnceProbed(const QString& path, bool suffixed);
    void decide(const QString& path, int kind, int folderKind, bool suffixed);
    void askToReplace(const QString& path);
    void finish(const QString& path);
    void say(const QString& text);

    Purpose m_purpose;
    FolderLister* m_lister;
    FolderListModel* m_rows;
    PathField* m_field = nullptr;
    QTreeView* m_list = nullptr;
    QLabel* m_location = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_refusal = nullptr;
    QComboBox* m_filters = nullptr;
    QComboBox* m_placesPicker = nullptr;
    QCheckBox* m_hidden = nullptr;
    QPushButton* m_up = nullptr;
    QPushButton* m_newFolder = nullptr;
    QPushButton* m_acceptButton = nullptr;
    QTimer* m_slowReading = nullptr;
    QStringList m_filterPatterns;
    QList<FolderPlace> m_commonPlaces;
    QString m_folder;
    QString m_defaultSuffix;
    QString m_chosen;
    // The folder the window opened on until it is read: a file there is shown in its folder.
    QString m_startFolder;
    quint64 m_checks = 0;
};

} // namespace tirn
