#pragma once

#include <QString>
#include <QStringList>

namespace tirn {

// The trace the user's export of their data leaves beside the store from the moment it is asked
// until its file is written or it fails in the open: an export that the end of the run left
// unwritten (the store was held past the end's bound, or a kill, a crash, a power cut came
// first) is told at the next launch rather than dropped without a word (`LeftMarksNotice`). One
// line a file, for exports asked side by side. The disk calls run on workers, one at a time. No
// instances.
class UnwrittenExportMark {
public:
    UnwrittenExportMark() = delete;

    // Beside the store: "<data>/tirn/export-in-progress".
    static QString path();
    // An export to `target` is asked: on the disk before the store is read for it. False when
    // the mark could not be written. Worker.
    static bool leave(const QString& target);
    // The export to `target` is written, or failed where the user saw it. Worker.
    static void remove(const QString& target);
    // The files of the exports an earlier run left unwritten, the mark taken away. Worker; once,
    // at launch.
    static QStringList take();

    // What the user reads of them.
    static QString title();
    static QString message(const QStringList& targets);
};

} // namespace tirn
