#pragma once

#include <QString>

#include <vector>

namespace tirn {

struct DerivedColumn;
class RecordType;

// The plain indexes a type's table keeps (beside the trigram index of its searchable texts):
// one per indexed column, the partial indexes that find the rows whose search copy or
// derived value is missing, the tails of the search copies, and the declared composite
// indexes. The store's open makes them; over a long history it leaves those still missing
// to `StoreUpgrade`, since each takes a pass over the whole table.
class TableIndexes {
public:
    // When the upgrade of a long history makes an index the open left to it: the tails of the
    // search copies first (over copies still to be made they hold next to nothing, and the
    // copies made then keep them, so that a short needle is looked up there meanwhile), the
    // index of the rows whose copy is missing as soon as every copy is made (it then holds
    // nothing, and the next open's look-up for such rows is quick), the others once every row
    // has what it lacked.
    enum class Made { beforeCopies, afterCopies, last };
    struct Index {
        QString name;
        QString sql; // CREATE INDEX IF NOT EXISTS …
        Made made = Made::last;
    };

    static std::vector<Index> of(const RecordType& type);
    // The conditions of the partial indexes that find the rows whose folded copy of `column`
    // (written by a program that did not keep it, or before the folding rules changed and with
    // them the column's name), or whose derived value, is missing: a query finds them through
    // the index only under the very same condition, so that the check at each open costs
    // nothing when all is in step.
    static QString missingFoldCondition(const QString& column);
    static QString missingDerivedCondition(const DerivedColumn& column);
    // The name of the partial index that finds the rows whose folded copy of `column` is missing.
    static QString missingFoldIndex(const RecordType& type, const QString& column);
    // Rows from which a missing index is made after the open rather than in it.
    static constexpr int rowsMadeAfterOpen = 2000;
};

} // namespace tirn
