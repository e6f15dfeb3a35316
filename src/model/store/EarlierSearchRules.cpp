#include "model/store/EarlierSearchRules.h"

#include "base/SqliteDatabase.h"
#include "model/store/SearchText.h"
#include "model/store/StoreUpgrade.h"

#include <QRegularExpression>
#include <QStringList>

namespace tirn {

namespace {

// The rules a name or a statement refers to, by the folded columns it names.
bool onlyEarlierRules(const QString& text, const QRegularExpression& pattern)
{
    bool any = false;
    for (auto match = pattern.globalMatch(text); match.hasNext();) {
        if (match.next().captured(1).toInt() >= SearchText::rulesVersion)
            return false;
        any = true;
    }
    return any;
}

// A statement that names a folded column, quoted as every statement of the store quotes it.
const QRegularExpression& columnInStatement()
{
    static const QRegularExpression pattern(QStringLiteral("\"_folded(\\d+)_"));
    return pattern;
}

// The objects of `kind` whose statement names earlier copies only; of the tables, only the
// virtual ones, whose own storage goes with them.
Expected<QStringList, StoreError> earlierObjects(SqliteDatabase& db, const QString& kind)
{
    auto rows =
        db.query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = ? AND instr(sql, '\"_folded') > 0 "
                                "AND (type <> 'table' OR sql LIKE 'CREATE VIRTUAL TABLE%')"),
                 {kind});
    if (!rows)
        return unexpected(rows.error());
    QStringList names;
    for (const auto& row : *rows) {
        const auto* name = row.size() > 1 ? std::get_if<QString>(&row[0]) : nullptr;
        const auto* sql = row.size() > 1 ? std::get_if<QString>(&row[1]) : nullptr;
        if (name && sql && onlyEarlierRules(*sql, columnInStatement()))
            names.append(*name);
    }
    return names;
}

} // namespace

Expected<void, StoreError> EarlierSearchRules::dropAtOpen(SqliteDatabase& db)
{
    for (const auto& [kind, drop] : {std::pair{QStringLiteral("trigger"), QStringLiteral("DROP TRIGGER IF EXISTS %1")},
                                     std::pair{QStringLiteral("index"), QStringLiteral("DROP INDEX IF EXISTS %1")}}) {
        auto names = earlierObjects(db, kind);
        if (!names)
            return unexpected(names.error());
        for (const QString& name : *names)
            if (auto r = db.exec(drop.arg(SqliteDatabase::quoted(name)), StoreError::Code::schemaFailed); !r)
                return r;
    }
    // The upgrade's notes name the earlier index tables and indexes.
    auto notes =
        db.query(QStringLiteral("SELECT \"name\" FROM %1").arg(SqliteDatabase::quoted(StoreUpgrade::tableName())));
    if (!notes)
        return unexpected(notes.error());
    static const QRegularExpression inName(QStringLiteral("_folded(\\d+)_"));
    for (const auto& row : *notes) {
        const auto* name = row.empty() ? nullptr : std::get_if<QString>(&row.front());
        if (!name || !onlyEarlierRules(*name, inName))
            continue;
        if (auto r = db.execute(QStringLiteral("DELETE FROM %1 WHERE \"name\" = ?")
                                    .arg(SqliteDatabase::quoted(StoreUpgrade::tableName())),
                                {*name}, StoreError::Code::schemaFailed);
            !r)
            return r;
    }
    return {};
}

Expected<bool, StoreError> EarlierSearchRules::dropOneIndexTable(SqliteDatabase& db)
{
    auto tables = earlierObjects(db, QStringLiteral("table"));
    if (!tables)
        return unexpected(tables.error());
    if (tables->isEmpty())
        return false;
    if (auto r = db.exec(QStringLiteral("DROP TABLE %1").arg(SqliteDatabase::quoted(tables->front())),
                         StoreError::Code::schemaFailed);
        !r)
        return unexpected(r.error());
    return true;
}

Expected<bool, StoreError> EarlierSearchRules::remain(SqliteDatabase& db)
{
    auto tables = earlierObjects(db, QStringLiteral("table"));
    if (!tables)
        return unexpected(tables.error());
    return !tables->isEmpty();
}

} // namespace tirn
