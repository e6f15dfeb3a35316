#pragma once

#include "base/Expected.h"
#include "base/Failure.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QIODevice;

namespace tirn {

class ModelContext;

// The exchange document of the whole older store, taken before anything is copied out of it,
// in "TirnMigrationBackup" beside the stores (folder 0700, left out of backups by its
// CACHEDIR.TAG; files 0600). The two newest are kept.
namespace CloudMigrator {

// "TirnMigrationBackup" inside `storeDirectory`.
QString safetyBackupFolder(const QString& storeDirectory);
// The seconds since 1970 a file name stands for when it is one of ours,
// "pre-cloudkit-<seconds>.json" (plain decimal, no leading zero); nothing for any other name.
std::optional<qint64> safetyBackupSeconds(const QString& fileName);
// The safety backups in `folder`, oldest first by their seconds: the non-empty regular files
// with one of our names. Nothing else in the folder counts as one, whatever its name (a
// backup of the user's, the CACHEDIR.TAG, a half-written temporary file). Disk.
QStringList safetyBackups(const QString& folder);
// Whether the store folder holds at least one safety backup. Disk.
bool safetyBackupExists();

// What writes the document's bytes.
using DocumentWriter = std::function<Expected<void, Failure>(QIODevice&)>;
// Creates `folder` (0700), writes "pre-cloudkit-<now in seconds>.json" (0600) through a
// temporary file that takes the name only once complete (an older one of the same name is
// replaced), then removes all but the two newest safety backups, as a best effort. A failure
// leaves every earlier backup as it was and prunes nothing. Returns the new file's path.
// Any thread; disk.
Expected<QString, Failure> writeSafetyBackup(const QString& folder, const DocumentWriter& write);

// Writes the document of what the older store's files hold (the context's saved records) as
// a new safety backup, read and written on a worker, and marks the folder as left out of
// backups. Fails when the store folder cannot be made, a kind of the store cannot be read,
// or the write fails. Main thread.
QCoro::Task<Expected<QString, Failure>> makeSafetyBackup(ModelContext& legacy);

} // namespace CloudMigrator

} // namespace tirn
