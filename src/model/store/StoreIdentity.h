#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"

#include <QString>

namespace tirn {

class SqliteDatabase;

// A store file's name for itself: a random identifier written into the file at its first open
// by a program that knows of it, which goes with the file wherever the file goes (a copy, a
// backup put back) and with nothing else. What is kept beside the file for it (the journals of
// the user's writes) carries the same identifier: a file there with another one, or with none,
// belongs to another store and is never taken for this one's. Disk, on the connection's thread.
class StoreIdentity {
public:
    static QString tableName() { return QStringLiteral("_StoreIdentity"); }

    // The identifier the file holds; empty when it holds none yet. Reads only, so that it works
    // while another connection holds the file's write lock.
    static Expected<QString, StoreError> read(SqliteDatabase& db);
    // Inside the transaction that prepares the file: the identifier it holds, written first when
    // it holds none (`proposed` when given, else a new one).
    static Expected<QString, StoreError> ensure(SqliteDatabase& db, const QString& proposed = {});
    // A new identifier.
    static QString make();
    // The identifier a file that holds none yet is given: drawn from the file itself (its
    // resolved path, its device and inode, its birth), so that a run which journals before the
    // file can take it (another program holds the file's write lock) and ends then leaves a
    // journal the next run takes, and no other file's journal names it.
    static QString proposedFor(const QString& filePath);
};

} // namespace tirn
