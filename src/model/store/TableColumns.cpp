#include "model/store/TableColumns.h"

#include "base/SqliteDatabase.h"
#include "model/RecordType.h"

namespace tirn {

namespace {

QString sqlType(ColumnType type)
{
    switch (type) {
    case ColumnType::integer:
        return QStringLiteral("INTEGER");
    case ColumnType::real:
        return QStringLiteral("REAL");
    case ColumnType::text:
        return QStringLiteral("TEXT");
    case ColumnType::blob:
        return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

QString sqlType(const RecordColumn& c)
{
    return hasOption(c.options, ColumnOption::externalStorage) ? QStringLiteral("TEXT") : sqlType(c.type);
}

} // namespace

std::vector<std::pair<QString, QString>> TableColumns::of(const RecordType& type)
{
    std::vector<std::pair<QString, QString>> columns;
    for (const auto& c : type.columns())
        columns.emplace_back(c.name, sqlType(c));
    for (const auto& c : type.columns()) {
        if (hasOption(c.options, ColumnOption::searchable))
            columns.emplace_back(RecordType::foldedColumn(c.name), QStringLiteral("TEXT"));
    }
    for (const auto& d : type.derivedColumns())
        columns.emplace_back(RecordType::derivedColumn(d), sqlType(d.type));
    return columns;
}

Expected<QSet<QString>, StoreError> TableColumns::stored(SqliteDatabase& db, const QString& table)
{
    auto info = db.query(QStringLiteral("PRAGMA main.table_info(%1)").arg(table));
    if (!info)
        return unexpected(info.error());
    QSet<QString> names;
    for (const auto& row : *info)
        if (row.size() > 1 && std::holds_alternative<QString>(row[1]))
            names.insert(std::get<QString>(row[1]).toLower());
    return names;
}

} // namespace tirn
