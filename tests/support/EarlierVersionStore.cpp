#include "support/EarlierVersionStore.h"

#include "base/SqliteDatabase.h"
#include "model/ModelContainer.h"
#include "model/RecordType.h"
#include "model/Transcription.h"

#include <QStringList>

namespace tirn::test {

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
    QStringList damage = {
        QStringLiteral("DROP TRIGGER %1_insert; DROP TRIGGER %1_delete; DROP TRIGGER %1_update; DROP TABLE %1; "
                       "DROP INDEX %1_tail1; DROP INDEX %1_tail2; DROP INDEX Transcription_pk_text_missing; "
                       "ALTER TABLE Transcription DROP COLUMN %2")
            .arg(index, folded)};
    for (const auto& d : type.derivedColumns()) {
        const QString column = RecordType::derivedColumn(d);
        auto indexes = (*db)->query(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND instr(sql, ?) > 0"), {column});
        if (!indexes)
            return unexpected(indexes.error().message);
        for (const auto& row : *indexes)
            damage << QStringLiteral("DROP INDEX IF EXISTS %1")
                          .arg(SqliteDatabase::quoted(std::get<QString>(row.front())));
        damage << QStringLiteral("ALTER TABLE Transcription DROP COLUMN %1").arg(SqliteDatabase::quoted(column));
    }
    damage << QStringLiteral("PRAGMA user_version = 2") << QStringLiteral("VACUUM");
    for (const QString& sql : damage) {
        if (auto done = (*db)->exec(sql); !done)
            return unexpected(sql + QStringLiteral(": ") + done.error().message);
    }
    return {};
}

} // namespace tirn::test
