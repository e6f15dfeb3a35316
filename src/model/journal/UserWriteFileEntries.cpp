// The entries of a journal a run that has ended left: all of them, or only those of the records a
// user types into, the rest a page at a time from the file (kept apart from UserWriteFile.cpp for
// its length).
#include "base/DebugLog.h"
#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
#include "model/journal/LeftSplices.h"
#include "model/journal/UserWriteFile.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <limits>

namespace tirn {

namespace {

// Entries handed at a time to a page of `readOthers`: a few hundred dictations are a megabyte or
// two in memory.
constexpr qint64 entriesAPage = 256;

std::vector<qint64> rowsOf(const SqlValue& text)
{
    std::vector<qint64> rows;
    const auto* json = std::get_if<QString>(&text);
    if (!json)
        return rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(json->toUtf8()).array())
        rows.push_back(row.toInteger());
    return rows;
}

const RecordType* typeNamed(const std::vector<const RecordType*>& types, const SqlValue& name)
{
    const auto* text = std::get_if<QString>(&name);
    for (const RecordType* type : types) {
        if (text && type->name() == *text)
            return type;
    }
    return nullptr;
}

// The entries numbered in (`after`, `through`] that `keep` keeps, read whole but for their long
// texts written as changes (`LeftSplices::makeWhole` makes those).
Expected<std::vector<UserWriteEntry>, StoreError> readEntries(SqliteDatabase& db,
                                                              const std::vector<const RecordType*>& types, qint64 after,
                                                              qint64 through, const std::function<bool(qint64)>& keep)
{
    const std::vector<SqlValue> bounds{after, through};
    auto entries = db.query(
        QStringLiteral("SELECT sequence, savedAt FROM entries WHERE sequence > ? AND sequence <= ? ORDER BY sequence"),
        bounds);
    if (!entries)
        return unexpected(entries.error());
    std::vector<UserWriteEntry> read;
    QHash<qint64, size_t> indexOf;
    for (const auto& row : *entries) {
        const qint64 sequence = integerAt(row, 0);
        if (keep && !keep(sequence))
            continue;
        indexOf.insert(sequence, read.size());
        read.push_back({sequence, integerAt(row, 1), {}});
    }
    if (read.empty())
        return read;
    auto entryOf = [&](qint64 sequence) -> UserWriteEntry* {
        const auto it = indexOf.constFind(sequence);
        return it == indexOf.constEnd() ? nullptr : &read[*it];
    };
    // Each write at its position; those of a type this program does not know are left out.
    auto writes = db.forEachRow(
        QStringLiteral("SELECT sequence, position, kind, recordType, recordID, rowID, rows FROM writes "
                       "WHERE sequence > ? AND sequence <= ? ORDER BY sequence, position"),
        bounds, [&](std::vector<SqlValue>&& row) {
            UserWriteEntry* entry = entryOf(integerAt(row, 0));
            if (!entry)
                return true;
            const RecordType* type = typeNamed(types, row[3]);
            UserWrite::Kind kind;
            const auto* kindText = std::get_if<QString>(&row[2]);
            if (!kindText || !UserWrite::kindNamed(*kindText, kind) || !type) {
                debugLog(QStringLiteral("STORE journal des écritures : écriture illisible laissée de côté"),
                         QStringLiteral("FLOW"));
                return true;
            }
            const size_t position = size_t(integerAt(row, 1));
            if (entry->writes.size() <= position)
                entry->writes.resize(position + 1,
                                     UserWrite{UserWrite::Kind::update, nullptr, {}, 0, {}, {}, {}, true});
            entry->writes[position] = UserWrite{kind, type, row[4], integerAt(row, 5), {}, {}, rowsOf(row[6]), false};
            return true;
        });
    if (!writes)
        return unexpected(writes.error());
    auto values = db.forEachRow(
        QStringLiteral("SELECT sequence, position, name, value FROM writeValues WHERE sequence > ? AND sequence <= ? "
                       "ORDER BY sequence, position, rowid"),
        bounds, [&](std::vector<SqlValue>&& row) {
            UserWriteEntry* entry = entryOf(integerAt(row, 0));
            const size_t position = size_t(integerAt(row, 1));
            if (!entry || position >= entry->writes.size() || !entry->writes[position].type)
                return true;
            UserWrite& write = entry->writes[position];
            const auto* name = std::get_if<QString>(&row[2]);
            const int column = name ? write.type->columnIndex(*name) : -1;
            // A column of a newer program's is left to it.
            if (column < 0 || write.valueOf(size_t(column)))
                return true;
            write.columns.push_back(size_t(column));
            write.values.push_back(std::move(row[3]));
            return true;
        });
    if (!values)
        return unexpected(values.error());
    return read;
}

} // namespace

Expected<void, StoreError> UserWriteFile::readAll(Left& left, SqliteDatabase& store)
{
    auto read =
        readEntries(*left.db, left.types, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), {});
    if (!read)
        return unexpected(read.error());
    if (auto spliced = LeftSplices::makeWhole(*left.db, store, *read); !spliced)
        return unexpected(spliced.error());
    left.entries = std::move(*read);
    left.othersInFile = false;
    left.read.clear();
    return {};
}

Expected<void, StoreError> UserWriteFile::readTyped(Left& left, SqliteDatabase& store, qint64 after,
                                                    const QStringList& typedInto, QSet<QString>& records)
{
    SqliteDatabase& db = *left.db;
    // One pass over what each entry writes, without its values: an entry is read when it writes a
    // record typed into, or one an entry read before writes.
    std::vector<qint64> taken;
    qint64 others = 0;
    qint64 current = -1;
    bool take = false;
    QStringList written;
    auto close = [&] {
        if (current < 0)
            return;
        if (take) {
            taken.push_back(current);
            for (const QString& record : written)
                records.insert(record);
        } else {
            ++others;
        }
    };
    auto pass = db.forEachRow(
        QStringLiteral("SELECT sequence, recordType, recordID FROM writes WHERE sequence > ? ORDER BY sequence, "
                       "position"),
        {after}, [&](std::vector<SqlValue>&& row) {
            const qint64 sequence = integerAt(row, 0);
            if (sequence != current) {
                close();
                current = sequence;
                take = false;
                written.clear();
            }
            const RecordType* type = typeNamed(left.types, row[1]);
            if (!type)
                return true;
            UserWrite write;
            write.type = type;
            write.recordID = std::move(row[2]);
            QString record = write.recordOf();
            take = take || typedInto.contains(type->name()) || records.contains(record);
            written << std::move(record);
            return true;
        });
    if (!pass)
        return unexpected(pass.error());
    close();
    // An entry that writes nothing is left in the file too.
    auto counted = db.query(QStringLiteral("SELECT count(*) FROM entries WHERE sequence > ?"), {after});
    if (!counted)
        return unexpected(counted.error());
    const qint64 entries = counted->empty() ? 0 : integerAt(counted->front(), 0);
    left.after = after;
    left.read = taken;
    left.othersInFile = entries > qint64(taken.size());
    left.entries.clear();
    for (const qint64 sequence : taken) {
        auto one = readEntries(db, left.types, sequence - 1, sequence, {});
        if (!one)
            return unexpected(one.error());
        for (UserWriteEntry& entry : *one)
            left.entries.push_back(std::move(entry));
    }
    // A base of their long texts may be an entry left in the file, or one the store holds already.
    return LeftSplices::makeWhole(db, store, left.entries, after, std::numeric_limits<qint64>::max());
}

Expected<bool, StoreError> UserWriteFile::readOthers(const Left& left, SqliteDatabase& store,
                                                     const std::function<bool(std::vector<UserWriteEntry>& page)>& page)
{
    SqliteDatabase& db = *left.db;
    auto notRead = [&left](qint64 sequence) {
        return !std::binary_search(left.read.begin(), left.read.end(), sequence);
    };
    qint64 after = left.after;
    for (;;) {
        auto last = db.query(QStringLiteral("SELECT max(sequence) FROM (SELECT sequence FROM entries WHERE sequence > "
                                            "? ORDER BY sequence LIMIT ?)"),
                             {after, entriesAPage});
        if (!last)
            return unexpected(last.error());
        if (last->empty() || !std::holds_alternative<qint64>(last->front()[0]))
            return true;
        const qint64 through = integerAt(last->front(), 0);
        auto entries = readEntries(db, left.types, after, through, notRead);
        if (!entries)
            return unexpected(entries.error());
        // A base of their long texts may be in an earlier page, or one the store holds already.
        if (auto spliced = LeftSplices::makeWhole(db, store, *entries, after, through); !spliced)
            return unexpected(spliced.error());
        if (!entries->empty() && !page(*entries))
            return false;
        after = through;
    }
}

} // namespace tirn
