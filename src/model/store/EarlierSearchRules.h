#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"

namespace tirn {

class SqliteDatabase;

// What a store file folded under earlier rules of `SearchText` still holds for those rules:
// the trigram index tables over the earlier copies, their triggers, the indexes over those
// copies and the upgrade's notes about them. Left alone they would cost every write (the
// triggers still fire) and keep an index of stale copies on disk. The copies themselves stay
// in their columns, which nothing reads any more. Copies of later rules (a newer program
// wrote the file) are left as they are.
class EarlierSearchRules {
public:
    // Inside the transaction that prepares a store file, before its own indexes are made (an
    // earlier one may bear the same name): the triggers, the plain indexes and the notes. Each
    // of them is small.
    static Expected<void, StoreError> dropAtOpen(SqliteDatabase& db);
    // One earlier trigram index table dropped, which frees every page it holds: over a long
    // history a while, hence on the upgrade's worker. False when none was left.
    static Expected<bool, StoreError> dropOneIndexTable(SqliteDatabase& db);
    // Whether an earlier trigram index table is still there.
    static Expected<bool, StoreError> remain(SqliteDatabase& db);
};

} // namespace tirn
