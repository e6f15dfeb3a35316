#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"
#include "model/journal/UserWrite.h"

#include <vector>

namespace tirn {

class SqliteDatabase;

// The long texts a journal of the user's writes holds as changes of a base
// (`UserWriteFile::Splice`), made whole again as the journal is read for its store.
namespace LeftSplices {

// Gives the writes of `entries`, read from the journal `journal`, the texts its changes make: each
// change is made on the value of its base write when the journal holds it, else on the text the
// store file `store` holds for the record, when that is the base its digest names (none, in a
// journal of a program that wrote no changes). A change whose base is in neither (the store's
// text was changed meanwhile by another program) cannot make the text whole: what it typed is
// kept in a new note of its own (a note's text), said in the log, and the write goes without it.
Expected<void, StoreError> makeWhole(SqliteDatabase& journal, SqliteDatabase& store,
                                     std::vector<UserWriteEntry>& entries);
// The same for `entries` read in part, a page of those numbered in (`after`, `through`] or a few
// of them: a base the journal holds outside `entries` (an earlier page, an entry read apart) is
// read from its file, made whole the same way.
Expected<void, StoreError> makeWhole(SqliteDatabase& journal, SqliteDatabase& store,
                                     std::vector<UserWriteEntry>& entries, qint64 after, qint64 through);

} // namespace LeftSplices

} // namespace tirn
