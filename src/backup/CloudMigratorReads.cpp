/*
 * Reads stored rows for the move straight from SQLite, so that a read error reaches the caller as
 * an error. readStore opens the files and hands a context to its callback; forEachStoredRow then
 * builds and runs one SELECT on that context, and storedUUIDs and checkReadable are both built on
 * it. Nothing here keeps state between calls.
 */
#include "backup/CloudMigratorReads.h"

#include "base/Localization.h"
#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"

#include <QSet>

namespace tirn {

QString CloudMigrator::quotedName(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

std::optional<QUuid> CloudMigrator::uuidValue(const SqlValue& value)
{
    const auto* text = std::get_if<QString>(&value);
    if (!text)
        return std::nullopt;
    // Text that does not parse comes back as the null UUID, so it gives nothing, just as a stored
    // null UUID does.
    const QUuid id = QUuid::fromString(*text);
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

Expected<void, StoreError> CloudMigrator::readStore(std::vector<StoreConfiguration> configurations,
                                                    const std::function<void(ModelContext&)>& read)
{
    // A reader writes nothing, so it has no journal to keep.
    for (auto& config : configurations)
        config.journal.reset();
    return ModelContainer::readConsistently(std::move(configurations), read);
}

Expected<void, StoreError> CloudMigrator::forEachStoredRow(ModelContext& context, const RecordType& type,
                                                           const QStringList& columns,
                                                           const std::function<void(std::vector<SqlValue>&&)>& row,
                                                           const QString& orderBy)
{
    ModelContainer& container = context.container();
    const int store = container.storeIndex(type);
    if (store < 0)
        return {};
    // Both places are filled in one pass, so a percent sign inside a column expression is left
    // alone. The column "id" of a type named Note gives SELECT "id" FROM "Note".
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), quotedName(type.name()));
    if (!orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + orderBy;
    return container.database(store).forEachRow(sql, {}, [&row](std::vector<SqlValue>&& values) {
        row(std::move(values));
        // Asks for the next row: `row` returns nothing, so a caller cannot end the walk early.
        return true;
    });
}

Expected<QSet<QUuid>, StoreError> CloudMigrator::storedUUIDs(ModelContext& context, const RecordType& type,
                                                             const QString& column)
{
    QSet<QUuid> ids;
    const auto read = forEachStoredRow(context, type, {quotedName(column)}, [&ids](std::vector<SqlValue>&& values) {
        if (auto id = uuidValue(values[0]))
            ids.insert(*id);
    });
    // The ids gathered so far are dropped: a caller subtracting a partial set would take unread
    // rows for absent ones.
    if (!read)
        return unexpected(read.error());
    return ids;
}

Expected<void, Failure> CloudMigrator::checkReadable(ModelContext& context)
{
    for (const RecordType* type : ModelStore::allModels()) {
        // Counting walks the whole table: a missing table or a damaged page shows here.
        const auto counted =
            forEachStoredRow(context, *type, {QStringLiteral("count(*)")}, [](std::vector<SqlValue>&&) {});
        // The first kind that fails ends the check and is the one named; later kinds are not
        // tried.
        if (!counted)
            return unexpected(Failure::other(QStringLiteral("CloudMigrator"),
                                             L("Lecture de l'ancienne base impossible (%1) : %2")
                                                 .arg(type->name(), counted.error().localizedDescription())));
    }
    return {};
}

} // namespace tirn
