#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"

#include <QString>
#include <QStringList>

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
    // The journals it took for its own when it took its identifier.
    static QString journalsTableName() { return QStringLiteral("_StoreIdentityJournals"); }

    // The identifier the file holds; empty when it holds none yet. Reads only, so that it works
    // while another connection holds the file's write lock.
    static Expected<QString, StoreError> read(SqliteDatabase& db);
    // Inside the transaction that prepares the file: the identifier it holds, written first when
    // it holds none (`proposed` when given, else a new one), with the names of `journals`, those
    // beside it then that it takes for its own though they do not carry that identifier (see
    // `tookIn`).
    static Expected<QString, StoreError> ensure(SqliteDatabase& db, const QString& proposed = {},
                                                const QStringList& journals = {});
    // Whether the journal named `journal` was beside the file when it took its identifier, and
    // taken for its own though it names none (an earlier version's) or only the one proposed
    // while the file had none (a run during another program's hold): such a journal stays the
    // file's own wherever the file and its folder are copied or moved. Reads only.
    static Expected<bool, StoreError> tookIn(SqliteDatabase& db, const QString& journal);
    // A new identifier.
    static QString make();
    // The identifier a file that holds none yet is given: drawn from the file itself (its
    // resolved path, its device and inode, its birth), so that a run which journals before the
    // file can take it (another program holds the file's write lock) and ends then leaves a
    // journal the next run takes, and no other file's journal names it.
    static QString proposedFor(const QString& filePath);
};

} // namespace tirn
