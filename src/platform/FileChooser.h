#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace tirn {

// The desktop's own file chooser, the one its other programs show: a file to open, a file to
// save, a folder to choose. It runs out of this process, so the window's thread waits on
// nothing while it is up. Main thread.
class FileChooser {
public:
    enum class Purpose { openFile, saveFile, chooseFolder };

    struct Filter {
        QString label;        // "JSON"
        QStringList patterns; // "*.json"
    };

    struct Question {
        Purpose purpose = Purpose::openFile;
        QString title;
        QString acceptLabel;
        QList<Filter> filters;
        // Where it opens, and the name a save suggests.
        QString folder;
        QString name;
        // The window it stands over, as the desktop names it ("x11:3a00007"); none: on its own.
        QString parentWindow;
    };

    struct Answer {
        // `unanswered`: no chooser came (none on this desktop, one that did not answer in time
        // or went away while it was up); the question is still to be asked.
        enum class Outcome { chosen, cancelled, unanswered };
        Outcome outcome = Outcome::unanswered;
        // The path chosen, a name the disk holds in bytes kept as `LocalFileNames` does.
        QString path;
    };

    virtual ~FileChooser() = default;

    // Asks, and returns at once; `answered` runs once, on the main thread, unless `context` is
    // destroyed first, which closes the desktop's window.
    virtual void ask(const Question& question, QObject* context, std::function<void(const Answer&)> answered) = 0;
};

} // namespace tirn
