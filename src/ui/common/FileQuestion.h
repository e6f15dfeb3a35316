#pragma once

#include "platform/FileChooser.h"
#include "ui/common/FileWindow.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace tirn {

// One question for a file or a folder, asked over a window of ours: through the desktop's own
// chooser when it answers (`FileChooser`), else in the program's own `FileWindow`, the same
// question (a chooser that does not come, or goes away while it is up, loses nothing of it).
// While the desktop's chooser is up, our window takes no key and no click, as under a window
// of its own. What it hands back is used as it stands, with the suffix a save takes from its
// filters ("sauvegarde" saved as JSON is "sauvegarde.json"), asking before that name replaces a
// file; a path the program's text cannot reach (a name not in UTF-8) is reached through a link
// of the program's own. The folder of what was chosen is where the next question opens. Lives
// under `parent` and deletes itself once answered; going with it, it closes the chooser and
// answers nothing. Main thread.
class FileQuestion : public QObject {
    Q_OBJECT
public:
    struct Asked {
        FileChooser::Purpose purpose = FileChooser::Purpose::openFile;
        QString caption;
        // "JSON (*.json)", several separated by ";;"; none: every file.
        QString filter;
        // Where it opens; none: the folder of the last choice, else the home folder.
        QString folder;
        // The name a save suggests ("tirn-donnees.json").
        QString name;
    };
    // The path chosen; empty when the user cancelled.
    using Answered = std::function<void(const QString& path)>;

    FileQuestion(QWidget* parent, FileChooser& chooser, Asked asked, Answered answered);
    ~FileQuestion() override;

    // The program's own window while it is up.
    FileWindow* ownWindow() const { return m_window; }

    // The standard setting that keeps the folder of the last choice.
    static const QString lastFolderKey;
    static QString lastFolder();

private:
    FileChooser::Question question() const;
    void takeAnswer(const FileChooser::Answer& answer);
    void openOwnWindow();
    void confirmSuffixed(const QString& path);
    void finish(const QString& path);
    void reach(const QString& path);
    // Says why the choice cannot serve, then answers as a cancel.
    void refuse(const QString& why);
    void hand(const QString& path);
    void endBlock();

    QPointer<QWidget> m_parent;
    FileChooser& m_chooser;
    Asked m_asked;
    Answered m_answered;
    QString m_startFolder;
    QPointer<QDialog> m_block;
    QPointer<FileWindow> m_window;
    bool m_done = false;
};

} // namespace tirn
