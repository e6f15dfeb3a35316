#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"
#include "model/store/FetchDescriptor.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tirn {

class PersistentModel;
class RecordType;
class SqliteDatabase;

// The SQL side of a fetch: a descriptor's conditions and stored sort keys, checked against
// the type's declaration and written as SQL text whose values are all bound. The same
// conditions are checked in memory on the objects a context holds with unsaved changes.
class FetchQuery {
public:
    struct OrderKey {
        int column; // index in the type's columns
        SortOrder order;
    };

    // What the store says of a needle (folded) in a searchable column, to choose how to look
    // for it. `unindexedAfter`: while the store's upgrade runs, the row past which the column's
    // rows may lack their index entry or copy (nothing: the index holds every row). `common`:
    // many of the newest rows hold it, so reading the rows newest first finds a page soon,
    // where the trigram index would first list every row that holds it (the rows past
    // `unindexedAfter`, when given, are read through their text). `terms`: for a needle too
    // short for the index, the index terms that begin with it, as one MATCH expression (empty:
    // none; nothing: the terms could not be listed).
    struct NeedleLookup {
        std::function<std::optional<qint64>(const QString& column)> unindexedAfter;
        std::function<bool(const QString& column, const QString& folded, std::optional<qint64> unindexedAfter)> common;
        std::function<std::optional<QString>(const QString& column, const QString& folded)> terms;
    };

    // `excludedRows`: row numbers SQLite must leave out (pending deletes, objects whose
    // unsaved changes are checked in memory instead). `afterRow`: only rows numbered above it.
    // `needles`: without it, a needle long enough for the trigram index is looked up there and
    // a shorter one in every row. `unindexedRows`: rows may still lack their search copy or
    // index entry (the store's upgrade runs): a search reads those the look-up names (without
    // it, every row) through their text.
    static Expected<FetchQuery, StoreError> make(const RecordType& type, const std::vector<ColumnMatch>& where,
                                                 std::vector<OrderKey> order, const std::vector<qint64>& excludedRows,
                                                 std::optional<qint64> afterRow = std::nullopt,
                                                 const NeedleLookup& needles = {}, bool unindexedRows = false);
    // That look-up on the type's store.
    static NeedleLookup needleLookup(SqliteDatabase& db, const RecordType& type);
    // The last one or two characters of a searchable column's folded text, as indexed.
    static QString foldedTail(const QString& column, int characters);

    // Every declared column after the row number, in order, then LIMIT/OFFSET when asked.
    QString selectSql(bool limited) const;
    QString countSql() const;
    QString sumSql(int column) const;
    std::vector<SqlValue> values() const { return m_values; }
    std::vector<SqlValue> values(qint64 limit, qint64 offset) const;

    static bool matches(const RecordType& type, const PersistentModel& object, const std::vector<ColumnMatch>& where);
    // The sum of a numeric column over objects in memory (absent values count as 0).
    static Expected<double, StoreError> sum(const RecordType& type,
                                            const std::vector<std::shared_ptr<PersistentModel>>& objects,
                                            const QString& column);
    static std::optional<double> numeric(const SqlValue& value);

private:
    const RecordType* m_type = nullptr;
    QString m_where;   // empty, or " WHERE …"
    QString m_orderBy; // " ORDER BY …, pk"
    std::vector<SqlValue> m_values;
};

} // namespace tirn
