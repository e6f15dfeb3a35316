#include "model/store/EarlierSchemaViews.h"

#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
#include "model/store/TableColumns.h"
#include "model/store/TextParts.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace tirn {

namespace {

QString quotedName(const QString& identifier)
{
    return SqliteDatabase::quoted(identifier);
}

} // namespace

Expected<void, StoreError> EarlierSchemaViews::make(SqliteDatabase& db, const std::vector<const RecordType*>& types)
{
    for (const RecordType* type : types) {
        if (auto parts = TextParts::standIn(db, *type); !parts)
            return parts;
        const QString table = quotedName(type->name());
        auto stored = TableColumns::stored(db, table);
        if (!stored)
            return unexpected(stored.error());
        const QSet<QString>& existing = *stored;
        QStringList columns{RecordType::primaryKeyColumn()};
        for (const auto& column : TableColumns::of(*type))
            columns << column.first;
        const bool whole = std::all_of(columns.begin(), columns.end(),
                                       [&](const QString& name) { return existing.contains(name.toLower()); });
        if (whole)
            continue;
        QStringList selected;
        for (const QString& name : columns)
            selected << (existing.contains(name.toLower()) ? quotedName(name)
                                                           : QStringLiteral("NULL AS %1").arg(quotedName(name)));
        const QString from = existing.isEmpty() ? QStringLiteral("WHERE 0") : QStringLiteral("FROM main.%1").arg(table);
        if (auto made = db.exec(QStringLiteral("CREATE TEMP VIEW IF NOT EXISTS %1 AS SELECT %2 %3")
                                    .arg(table, selected.join(QStringLiteral(", ")), from),
                                StoreError::Code::openFailed);
            !made)
            return made;
    }
    return {};
}

void EarlierSchemaViews::drop(SqliteDatabase& db, const std::vector<const RecordType*>& types)
{
    for (const RecordType* type : types) {
        (void)db.exec(QStringLiteral("DROP VIEW IF EXISTS temp.%1").arg(quotedName(type->name())));
        TextParts::dropStandIns(db, *type);
    }
}

} // namespace tirn
