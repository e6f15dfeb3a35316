#pragma once

#include "base/Expected.h"
#include "base/SqlValue.h"
#include "base/StoreError.h"

#include <QString>

#include <vector>

namespace tirn {

class RecordType;
class SqliteDatabase;

// Long searchable texts kept in parts. A value of `TextPartLayout::minimumLength` or more is
// not written into its row: the row's column holds a small marker (a blob, which a text column
// never holds otherwise, new at each write), its folded copy is empty, and the text lives in a
// table of its own per searchable column, a few kilobytes a row in the order of their position,
// each with its own folded copy and trigram index. Writing a new value rewrites only the parts
// the change touches (`TextPartLayout::plan`), so that a key typed into a long note costs the
// disk a few kilobytes rather than the note, its search copy and its index again. Everything
// that reads rows for records puts the parts back together (`readWhole`): above the store's
// engine a value is whole. A part's search copy runs on into the next part's for
// `searchOverlap` characters, so that a needle across a boundary is found in one part; a
// longer needle is looked for in the whole folded text of each long value. Rows whose column
// holds a text keep it there, as every row did before. Deleting a row, or writing a text into
// its column in any other way, drops its parts (triggers).
class TextParts {
public:
    static constexpr qsizetype searchOverlap = 512;

    static QString tableName(const RecordType& type, const QString& column);
    static QString searchIndexTable(const RecordType& type, const QString& column);
    // Whether a value of a searchable column is written in parts.
    static bool keptInParts(const SqlValue& value);
    // Whether a stored value of a searchable column stands for its parts.
    static bool isMarker(const SqlValue& stored);
    // What the row's column holds for a value written in parts.
    static SqlValue newMarker();

    // Creates what the type's searchable columns keep their parts in (inside the
    // preparation's transaction), and folds the parts anew when the folding rules changed.
    static Expected<void, StoreError> prepare(SqliteDatabase& db, const RecordType& type);
    // Inside a save's transaction: the row `owner` now holds `value` in `column`, written in
    // parts over those it had (none, for a row whose column held the text itself).
    static Expected<void, StoreError> write(SqliteDatabase& db, const RecordType& type, const QString& column,
                                            qint64 owner, const QString& value);
    // The stored row `row` of the type (declared columns, in order) with each marker replaced
    // by the text of its parts.
    static Expected<void, StoreError> readWhole(SqliteDatabase& db, const RecordType& type, qint64 owner,
                                                std::vector<SqlValue>& row);

    // For a file of an earlier version read while another program holds it: empty tables of
    // the connection's own stand for the parts the file has no table for yet, so that a search
    // finds what the file's rows hold (`dropStandIns` before the file is prepared).
    static Expected<void, StoreError> standIn(SqliteDatabase& db, const RecordType& type);
    static void dropStandIns(SqliteDatabase& db, const RecordType& type);

    // A search's condition on the type's rows: `column`, kept in parts, holds the folded needle.
    struct Condition {
        QString sql;
        std::vector<SqlValue> values;
    };
    static Condition contains(const RecordType& type, const QString& column, const QString& foldedNeedle);
};

} // namespace tirn
