#pragma once

#include <QString>

#include <optional>

namespace tirn {

// The trace an import of a file leaves beside the store from its first chunk until it is
// committed or fails in the open: an import that the end of the run stopped (or a kill, a
// crash, a power cut), which the store rolled back whole, is told at the next launch rather
// than lost without a word (`LeftMarksNotice`). The disk calls run on workers. No instances.
class InterruptedImportMark {
public:
    InterruptedImportMark() = delete;

    // Beside the store: "<data>/tirn/import-in-progress".
    static QString path();
    // The import of the file named `fileName` begins: the mark is on the disk before its first
    // chunk is merged. False when it could not be written. Worker.
    static bool leave(const QString& fileName);
    // The import is over, committed or failed where the user saw it: the mark goes. Worker.
    static void remove();
    // The mark an earlier run left, taken away: the name of the file whose import it cut
    // short (empty when the name cannot be read). Worker; once, at launch.
    static std::optional<QString> take();

    // What the user reads of it.
    static QString title();
    static QString message(const QString& fileName);
};

} // namespace tirn
