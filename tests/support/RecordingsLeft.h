#pragma once

// The recordings a dictation leaves while it is under way: in the runs' folders, where they are
// written, and in the temporary folder, where none may be.
#include "base/AppPaths.h"
#include "dictation/InterruptedDictations.h"
#include "dictation/RecordingsFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QStringList>

#include <chrono>

namespace tirn::test {

// The names of the files matching `pattern` ("tirn-recording-*.m4a"…) in every run's folder and in
// the temporary folder, once this process's removals asked so far are made (on a worker).
inline QStringList recordingFilesLeft(const QString& pattern = QStringLiteral("tirn-recording-*"))
{
    (void)InterruptedDictations::waitForFiles(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    QStringList found;
    QDirIterator runs(RecordingsFolder::root(), {pattern}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (runs.hasNext())
        found << runs.next();
    for (const QString& name : QDir(AppPaths::tempDir()).entryList({pattern}, QDir::Files | QDir::Hidden))
        found << QDir(AppPaths::tempDir()).filePath(name);
    return found;
}

} // namespace tirn::test
