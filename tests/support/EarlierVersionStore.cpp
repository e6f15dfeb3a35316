/*
 * Each rewriting function here opens its own connection to the store file, builds a list of SQL
 * statements from the current record types or from the file's schema, and only then runs them in
 * order. The lists hold no transaction, so the first statement that fails ends the call with its
 * text and the database's message, and the changes made before it stay in the file. The functions
 * derive table and column names from the same helpers as the program, so they expect a file that
 * the current program has laid out.
 */
#include "support/EarlierVersionStore.h"

#include "base/SqliteDatabase.h"
#include "model/Note.h"
#include "model/RecordType.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/SearchText.h"
#include "model/store/TextParts.h"

#include <QStringList>

namespace tirn::test {

// Types are matched by address, so this relies on a configuration listing the very object that
// recordType() returns. The result is an empty string when none does.
QString dictationStoreFile(const ModelContainer& container)
{
    for (const auto& config : container.configurations())
        for (const RecordType* type : config.types)
            if (type == &Transcription::recordType())
                return config.filePath;
    return {};
}

Expected<void, QString> removeSearchIndex(const QString& storeFile)
{
    auto db = SqliteDatabase::open(storeFile);
    if (!db)
        return unexpected(db.error().message);
    const RecordType& type = Transcription::recordType();
    const QString folded = RecordType::foldedColumn(QStringLiteral("text"));
    const QString index = type.searchIndexTable(QStringLiteral("text"));
    // SQLite refuses to drop a column that an index or trigger still uses, so the column goes
    // last.
    QStringList damage = {
        QStringLiteral("DROP TRIGGER %1_insert; DROP TRIGGER %1_delete; DROP TRIGGER %1_update; DROP TABLE %1; "
                       "DROP INDEX %1_tail1; DROP INDEX %1_tail2; DROP INDEX Transcription_pk_text_missing; "
                       "ALTER TABLE Transcription DROP COLUMN %2")
            .arg(index, folded)};
    for (const auto& d : type.derivedColumns()) {
        const QString column = RecordType::derivedColumn(d);
        // The search is in the text of each index, which also finds one that covers several
        // columns. Every query runs before anything is dropped, so such an index can be listed
        // once per derived column; IF EXISTS lets the second drop pass.
        auto indexes = (*db)->query(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND instr(sql, ?) > 0"), {column});
        if (!indexes)
            return unexpected(indexes.error().message);
        for (const auto& row : *indexes)
            damage << QStringLiteral("DROP INDEX IF EXISTS %1")
                          .arg(SqliteDatabase::quoted(std::get<QString>(row.front())));
        damage << QStringLiteral("ALTER TABLE Transcription DROP COLUMN %1").arg(SqliteDatabase::quoted(column));
    }
    // The lower version number is stored in the file itself, and VACUUM then rewrites the file
    // without the pages the drops freed.
    damage << QStringLiteral("PRAGMA user_version = 2") << QStringLiteral("VACUUM");
    for (const QString& sql : damage) {
        if (auto done = (*db)->exec(sql); !done)
            return unexpected(sql + QStringLiteral(": ") + done.error().message);
    }
    return {};
}

Expected<void, QString> foldUnderEarlierRules(const QString& storeFile)
{
    auto db = SqliteDatabase::open(storeFile);
    if (!db)
        return unexpected(db.error().message);
    // With rulesVersion 3, a column _folded3_text becomes _folded2_text. The closing underscore
    // keeps version 1 from matching version 10.
    const QString now = QStringLiteral("_folded%1_").arg(SearchText::rulesVersion);
    const QString before = QStringLiteral("_folded%1_").arg(SearchText::rulesVersion - 1);
    const auto text = [](const SqlValue& value) {
        const auto* s = std::get_if<QString>(&value);
        return s ? *s : QString();
    };
    // Ordinary tables are left out because they are altered in place, while virtual tables,
    // indexes and triggers are dropped and created again. The order puts tables first, as the
    // others may depend on them.
    auto objects = (*db)->query(
        QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE instr(sql, ?) > 0 AND (type <> 'table' OR sql "
                       "LIKE 'CREATE VIRTUAL TABLE%') ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'index' THEN 1 ELSE "
                       "2 END"),
        {QLatin1Char('"') + now});
    if (!objects)
        return unexpected(objects.error().message);
    auto tables = (*db)->query(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL TABLE%' AND name NOT "
        "LIKE 'sqlite_%' AND instr(name, '_folded') = 0"));
    if (!tables)
        return unexpected(tables.error().message);
    QStringList copies;  // the statements that keep the copies in the earlier rules' columns
    QStringList removal; // this program's objects and columns
    for (const auto& table : *tables) {
        const QString name = SqliteDatabase::quoted(text(table.front()));
        auto columns = (*db)->query(QStringLiteral("PRAGMA table_info(%1)").arg(name));
        if (!columns)
            return unexpected(columns.error().message);
        // The second field of a table_info row is the column's name.
        for (const auto& column : *columns) {
            const QString current = text(column[1]);
            if (!current.startsWith(now))
                continue;
            const QString earlier = QString(current).replace(now, before);
            copies << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(name, SqliteDatabase::quoted(earlier))
                   << QStringLiteral("UPDATE %1 SET %2 = %3")
                          .arg(name, SqliteDatabase::quoted(earlier), SqliteDatabase::quoted(current));
            removal << QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(name, SqliteDatabase::quoted(current));
        }
    }
    QStringList drops;
    QStringList remade;
    QStringList rebuilt;
    for (const auto& object : *objects) {
        const QString type = text(object[0]);
        const QString name = SqliteDatabase::quoted(text(object[1]));
        drops.prepend(QStringLiteral("DROP %1 %2").arg(type.toUpper(), name));
        remade << QString(text(object[2])).replace(now, before);
        // Only virtual tables reach this branch. A remade one starts empty and its triggers see
        // later writes only, so the rebuild fills it from the rows already there.
        if (type == QLatin1String("table")) {
            const QString earlier = SqliteDatabase::quoted(text(object[1]).replace(now, before));
            rebuilt << QStringLiteral("INSERT INTO %1(%1) VALUES ('rebuild')").arg(earlier);
        }
    }
    // The copies are taken while the current columns still exist, the drops free those columns for
    // removal, and the remade objects find the earlier columns in place.
    for (const QString& sql : copies + drops + removal + remade + rebuilt + QStringList{QStringLiteral("VACUUM")}) {
        if (auto done = (*db)->exec(sql); !done)
            return unexpected(sql + QStringLiteral(": ") + done.error().message);
    }
    return {};
}

Expected<void, QString> keepNotesInTheirRows(const QString& storeFile, const QString& longText)
{
    auto db = SqliteDatabase::open(storeFile);
    if (!db)
        return unexpected(db.error().message);
    // With no WHERE clause, every note gets the same text.
    QStringList earlier = {QStringLiteral("UPDATE Note SET content = ?1, %1 = ?2")
                               .arg(RecordType::foldedColumn(QStringLiteral("content")))};
    // Nothing is copied out of the tables of parts before they go, and only Note rows are given a
    // text, so this suits a file of notes.
    for (const RecordType* type : {&Note::recordType(), &Transcription::recordType()}) {
        for (const auto& column : type->columns()) {
            if (!hasOption(column.options, ColumnOption::searchable))
                continue;
            const QString table = TextParts::tableName(*type, column.name);
            const QString index = TextParts::searchIndexTable(*type, column.name);
            // Dropping a table takes along only the triggers attached to it, so those are named
            // one by one. Without IF EXISTS, a missing trigger fails the call.
            for (const QString& trigger : {index + QStringLiteral("_insert"), index + QStringLiteral("_delete"),
                                           index + QStringLiteral("_update"), table + QStringLiteral("_ownerDeleted"),
                                           table + QStringLiteral("_ownerRewritten")})
                earlier << QStringLiteral("DROP TRIGGER %1").arg(SqliteDatabase::quoted(trigger));
            earlier << QStringLiteral("DROP TABLE %1").arg(SqliteDatabase::quoted(index))
                    << QStringLiteral("DROP TABLE %1").arg(SqliteDatabase::quoted(table));
        }
    }
    earlier << QStringLiteral("PRAGMA user_version = 3");
    for (const QString& sql : earlier) {
        // The one UPDATE needs its two values bound; the schema statements take none.
        const auto done = sql.startsWith(QStringLiteral("UPDATE"))
            ? (*db)->execute(sql, {SqlValue(longText), SqlValue(SearchText::folded(longText))})
            : (*db)->exec(sql);
        if (!done)
            return unexpected(sql + QStringLiteral(": ") + done.error().message);
    }
    return {};
}

} // namespace tirn::test
