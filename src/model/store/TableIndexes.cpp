/*
 * Turns a record type's description into the names and CREATE INDEX statements of its plain
 * indexes; no statement is run here. One walk over the columns, derived values and composite
 * declarations gathers them in a single list, and two helpers build the entries, one over columns
 * and one over a tail expression. The conditions of the partial indexes come from functions that a
 * query can call too, which keeps both sides word for word alike.
 */
#include "model/store/TableIndexes.h"

#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
#include "model/store/FetchQuery.h"

#include <QStringList>

namespace tirn {

namespace {

QString quotedIdentifier(const QString& identifier)
{
    return SqliteDatabase::quoted(identifier);
}

// The name joins the type and its columns, so a type Note with columns a and b gives Note_a_b, and
// a condition adds _missing. The suffix keeps a partial index from sharing its name with a plain
// one over the same columns, which IF NOT EXISTS would then skip without an error.
TableIndexes::Index columnsIndex(const RecordType& type, const QStringList& columns, const QString& condition = {},
                                 TableIndexes::Made made = TableIndexes::Made::last)
{
    QStringList quoted;
    for (const QString& c : columns)
        quoted << quotedIdentifier(c);
    const QString name = type.name() + QLatin1Char('_') + columns.join(QLatin1Char('_'))
        + (condition.isEmpty() ? QString() : QStringLiteral("_missing"));
    QString sql = QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                      .arg(quotedIdentifier(name), quotedIdentifier(type.name()), quoted.join(QStringLiteral(", ")));
    if (!condition.isEmpty())
        sql += QStringLiteral(" WHERE ") + condition;
    return {name, sql, made};
}

// A needle too short for the trigrams may end the text, past its last trigram's start.
TableIndexes::Index tailIndex(const RecordType& type, const RecordColumn& c, int length)
{
    const QString name = type.searchIndexTable(c.name) + QStringLiteral("_tail%1").arg(length);
    return {name,
            QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                .arg(quotedIdentifier(name), quotedIdentifier(type.name()), FetchQuery::foldedTail(c.name, length)),
            TableIndexes::Made::beforeCopies};
}

} // namespace

QString TableIndexes::missingFoldCondition(const QString& column)
{
    return QStringLiteral("%1 IS NULL AND %2 IS NOT NULL")
        .arg(quotedIdentifier(RecordType::foldedColumn(column)), quotedIdentifier(column));
}

QString TableIndexes::missingFoldIndex(const RecordType& type, const QString& column)
{
    // Builds the index with the same columns and condition as `of` and takes its name from it.
    // Columns changed in one place must change in the other, or the name found here matches no
    // index.
    return columnsIndex(type, {RecordType::primaryKeyColumn(), column}, missingFoldCondition(column)).name;
}

QString TableIndexes::missingDerivedCondition(const DerivedColumn& column)
{
    return QStringLiteral("%1 IS NULL").arg(quotedIdentifier(RecordType::derivedColumn(column)));
}

std::vector<TableIndexes::Index> TableIndexes::of(const RecordType& type)
{
    // Never unique: rows may share an `id`.
    std::vector<Index> indexes;
    for (const auto& c : type.columns()) {
        if (hasOption(c.options, ColumnOption::indexed))
            indexes.push_back(columnsIndex(type, {c.name}));
        if (hasOption(c.options, ColumnOption::searchable)) {
            indexes.push_back(columnsIndex(type, {RecordType::primaryKeyColumn(), c.name}, missingFoldCondition(c.name),
                                           Made::afterCopies));
            indexes.push_back(tailIndex(type, c, 1));
            indexes.push_back(tailIndex(type, c, 2));
        }
    }
    for (const auto& d : type.derivedColumns())
        indexes.push_back(columnsIndex(type, {RecordType::primaryKeyColumn(), RecordType::derivedColumn(d)},
                                       missingDerivedCondition(d)));
    for (const QStringList& index : type.compositeIndexes()) {
        QStringList columns;
        // A name that is no declared column (a negative index) is taken for a derived value's and
        // replaced by the name of its column.
        for (const QString& name : index)
            columns << (type.columnIndex(name) >= 0 ? name : type.derivedColumn(name));
        indexes.push_back(columnsIndex(type, columns));
    }
    return indexes;
}

} // namespace tirn
