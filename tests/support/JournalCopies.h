#pragma once

// What a crash of a running program would leave of the one note of its store at this moment:
// the store file's text, or the newer text its journal of the user's writes holds, read from
// copies of the journal's files (the running program keeps the journal locked for itself).
#include "base/SqliteDatabase.h"
#include "model/Note.h"
#include "model/journal/UserWriteFile.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

namespace tirn::test {

// The newest text of the note's content that copies of the journals beside the store file hold,
// read with that file's connection `db`.
inline std::optional<QString> journaledNoteText(const QString& storeFile, SqliteDatabase& db)
{
    const int column = Note::recordType().columnIndex(QStringLiteral("content"));
    std::optional<QString> newest;
    for (const QString& journal : UserWriteFile::journals(storeFile)) {
        QTemporaryDir copy;
        const QString copied = QDir(copy.path()).filePath(QFileInfo(journal).fileName());
        // The log first: what it names the file holds already, or the log holds too.
        if (!QFile::copy(journal + QStringLiteral("-wal"), copied + QStringLiteral("-wal"))
            || !QFile::copy(journal, copied))
            continue;
        auto left = UserWriteFile::openLeft(copied, {&Note::recordType()}, db);
        if (!left || !*left)
            continue;
        for (const UserWriteEntry& entry : (*left)->entries)
            for (const UserWrite& write : entry.writes)
                if (const SqlValue* value = write.valueOf(size_t(column)))
                    if (const auto* text = std::get_if<QString>(value))
                        newest = *text;
    }
    return newest;
}

// The number SQLite gives the changes other connections committed to the file of `db`.
inline qint64 dataVersion(SqliteDatabase& db)
{
    auto rows = db.query(QStringLiteral("PRAGMA data_version"));
    return rows && !rows->empty() ? integerAt(rows->front(), 0) : -1;
}

// The newest text of the note's content the journals beside `storeFile` hold, if any, as a
// crash at one moment leaves them and the store's file: read again while the store's file
// changed meanwhile.
inline std::optional<QString> journaledNoteText(const QString& storeFile)
{
    auto db = SqliteDatabase::open(storeFile, 0, SqliteDatabase::Access::readOnly);
    if (!db)
        return std::nullopt;
    std::optional<QString> newest;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const qint64 before = dataVersion(**db);
        newest = journaledNoteText(storeFile, **db);
        if (dataVersion(**db) == before)
            break;
    }
    return newest;
}

// The content of the one note the store file holds (empty when it holds not exactly one), read
// without writing.
inline QString storedNoteText(const QString& storeFile)
{
    auto reader =
        ModelContainer::openReader({StoreConfiguration{QStringLiteral("notes"), storeFile, {&Note::recordType()}, {}}});
    if (!reader)
        return {};
    const auto notes = (*reader)->mainContext().fetchOrNone<Note>();
    return notes.size() == 1 ? notes.front()->content : QString();
}

// The note's text a crash now leaves: keys only add to it here, so the longer of the store's and
// the journal's.
inline QString noteTextACrashLeaves(const QString& storeFile)
{
    QString text = storedNoteText(storeFile);
    if (const std::optional<QString> journaled = journaledNoteText(storeFile);
        journaled && journaled->size() > text.size())
        text = *journaled;
    return text;
}

} // namespace tirn::test
