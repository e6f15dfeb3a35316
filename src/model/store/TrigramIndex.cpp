/*
 * Builds the SQL that creates an external-content FTS5 table and the insert, delete and update
 * triggers feeding it; the caller runs the statements. All four say IF NOT EXISTS, so running the
 * list again on a store that has them changes nothing.
 */
#include "model/store/TrigramIndex.h"

#include "base/SqliteDatabase.h"

namespace tirn {

QStringList TrigramIndex::statements(const QString& index, const QString& table, const QString& rowid,
                                     const QString& folded, const std::function<QString(const QString&)>& following)
{
    const QString fts = SqliteDatabase::quoted(index);
    // The suffix goes on before quoting, so that name and suffix form one identifier.
    const auto trigger = [&](const char* suffix) { return SqliteDatabase::quoted(index + QLatin1String(suffix)); };
    const auto when = [&](const QString& row) {
        return following ? QStringLiteral(" WHEN %1").arg(following(row)) : QString();
    };
    // An external-content index keeps no copy of the text, so its 'delete' command must be given
    // the old value as it was indexed: the update trigger therefore removes the old value before
    // it adds the new one.
    return {
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS %1 USING fts5(%2, content=%3, content_rowid=%4, "
                       "tokenize='trigram')")
            .arg(fts, folded, table, rowid),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER INSERT ON %2%6 BEGIN INSERT INTO %3(rowid, %4) "
                       "VALUES (new.%5, new.%4); END")
            .arg(trigger("_insert"), table, fts, folded, rowid, when(QStringLiteral("new"))),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER DELETE ON %2%6 BEGIN INSERT INTO %3(%3, rowid, %4) "
                       "VALUES ('delete', old.%5, old.%4); END")
            .arg(trigger("_delete"), table, fts, folded, rowid, when(QStringLiteral("old"))),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER UPDATE OF %4 ON %2%6 BEGIN INSERT INTO %3(%3, rowid, "
                       "%4) VALUES ('delete', old.%5, old.%4); INSERT INTO %3(rowid, %4) VALUES (new.%5, new.%4); END")
            .arg(trigger("_update"), table, fts, folded, rowid, when(QStringLiteral("old"))),
    };
}

} // namespace tirn
