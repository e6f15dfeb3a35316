#pragma once

#include "base/SqlValue.h"

#include <QString>

#include <vector>

namespace tirn {

class RecordType;

// One change a save of the window's contexts makes to one record, as the journal of the user's
// writes keeps it until the store's file holds it (`UserWriteJournal`). The record is named by
// its type and its `id`, which nothing but the user changes; the row number, when the context
// knows it, only picks among rows that share that `id` (a file replaced meanwhile may give the
// number to another row). Values are those of the columns it writes.
struct UserWrite {
    enum class Kind {
        insert,     // a new record: every column
        update,     // the columns written
        remove,     // the record goes
        removeRows, // rows by number (`rows`), as `ModelContext::removeRows` asks
    };
    Kind kind = Kind::update;
    const RecordType* type = nullptr;
    SqlValue recordID;
    qint64 rowID = 0;
    std::vector<size_t> columns;
    std::vector<SqlValue> values; // by `columns`
    std::vector<qint64> rows;
    // Carried by a later write of the same record (see `UserWriteEntry::fold`): nothing of it
    // is left to write.
    bool folded = false;

    // A write of the same record with the same row: the key of a record in a batch.
    QString recordKey() const;
    // The record by its type and `id` alone, whatever row a write names: a new record's first
    // save knows no row yet, the saves after it do.
    QString recordOf() const;
    // The record's column `column`, whatever row a write names: what the journal keeps a long
    // text's changes by.
    QString textKey(size_t column) const;
    // The value written into `column`, if this write writes it.
    const SqlValue* valueOf(size_t column) const;
    static QString kindName(Kind kind);
    static bool kindNamed(const QString& name, Kind& kind);
};

// The text a long column of a record held in the store's file when a context saved a change of
// it, as that context read it there: what the journal's file may write the change from.
struct StoredText {
    QString key; // `UserWrite::textKey`
    QString record;
    size_t column = 0;
    QString text;
};

// One save of one store file: its writes in order, numbered in the journal of that file.
struct UserWriteEntry {
    qint64 sequence = 0;
    qint64 savedAtMs = 0;
    std::vector<UserWrite> writes;

    // Where a folded write went: the columns it alone wrote were added to the later write.
    struct Fold {
        qint64 sequence = 0;
        size_t position = 0;
        qint64 intoSequence = 0;
        size_t intoPosition = 0;
        std::vector<size_t> addedColumns;
    };
    // Folds, over `entries` in order, each update of a record into the next update of the same
    // record with nothing written to it in between: the later write takes the columns only the
    // earlier one wrote, and the earlier is marked folded. Writing what is left, in order, leaves
    // the records as writing everything would, and so does writing what is left of any later
    // part of them after any earlier part was written whole: what each earlier write leaves is
    // written again, later, by the write it went into. With `intoInserts`, for one transaction
    // that writes all of them, an update also goes into an earlier insert of its record, which
    // takes its values. Returns the folds made now (writes folded before are left as they are).
    static std::vector<Fold> fold(std::vector<UserWriteEntry>& entries, bool intoInserts);
};

} // namespace tirn
