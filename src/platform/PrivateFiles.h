#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace tirn {

// The application's files hold the user's words: files are 0600 and folders 0700. New ones
// get those modes from the process's umask; these passes bring older ones in line and clear
// what a run that ended abruptly left behind. They touch the disk: never on the main thread.
class PrivateFiles {
public:
    // Takes the group's and others' rights away from `root` and everything below it.
    // Symbolic links are neither followed nor changed, nor is a `root` that is one. Returns
    // how many modes were changed.
    static int tighten(const QString& root);

    // Removes, directly in `folder`, the temporary files that our runs name with a UUID
    // ("tirn-upload-<UUID>.m4a" and the like, and the recordings an earlier version wrote there)
    // and that were last changed before `before`: leftovers of a run that ended abruptly. A
    // recording with its dictation's description beside it ("tirn-recording-<UUID>.json") stays: its
    // dictation goes to the offline queue. Only regular files; links, folders and other names are
    // left alone. Returns how many were removed.
    static int removeStaleTemporaryFiles(const QString& folder, const QDateTime& before);
    // Whether `name` is one of those temporary names.
    static bool isOurTemporaryName(const QString& name);

    // The folders of ours that `tighten` covers at start-up: the data and settings folders and
    // the private temporary folder.
    static QStringList applicationFolders();

    struct StartupReport {
        int tightened = 0;
        int removed = 0;
    };
    // Both passes over the application's folders.
    static StartupReport secureAtStartup(const QDateTime& launched);
};

} // namespace tirn
