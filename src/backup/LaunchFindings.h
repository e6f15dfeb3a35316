#pragma once

#include <QString>
#include <QStringList>

namespace tirn {

// What the launch found that earlier runs left undone of the user's data, as the user reads it
// (an import of a file their end undid, exports they left unwritten): kept for the rest of the
// run, for the settings' data block. Main thread. No instances.
class LaunchFindings {
public:
    LaunchFindings() = delete;

    // What was found, in the order it was.
    static QStringList all();
    // Keeps `messages` and tells the screens already open ("Tirn.LaunchFindingsAdded").
    static void add(const QStringList& messages);
};

} // namespace tirn
