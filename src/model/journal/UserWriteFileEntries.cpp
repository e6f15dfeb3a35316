// The entries of a journal a run that has ended left: all of them, or only those of the records a
// user types into, the rest a page at a time from the file (kept apart from UserWriteFile.cpp for
// its length).
#include "base/DebugLog.h"
#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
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

// The entries numbered in (`after`, `through`] that `keep` keeps, read whole.
class EntryRange {
public:
    EntryRange(SqliteDatabase& db, const std::vector<const RecordType*>& types) : m_db(db), m_types(types) {}

    Expected<std::vector<UserWriteEntry>, StoreError> read(qint64 after, qint64 through,
                                                           const std::function<bool(qint64)>& keep)
    {
        const std::vector<SqlValue> bounds{after, through};
        auto entries = m_db.query(
            QStringLiteral(
                "SELECT sequence, savedAt FROM entries WHERE sequence > ? AND sequence <= ? ORDER BY sequence"),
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
        auto writes = m_db.forEachRow(
            QStringLiteral("SELECT sequence, position, kind, recordType, recordID, rowID, rows FROM writes "
                           "WHERE sequence > ? AND sequence <= ? ORDER BY sequence, position"),
            bounds, [&](std::vector<SqlValue>&& row) {
                UserWriteEntry* entry = entryOf(integerAt(row, 0));
                if (!entry)
                    return true;
                const RecordType* type = typeNamed(m_types, row[3]);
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
                entry->writes[position] =
                    UserWrite{kind, type, row[4], integerAt(row, 5), {}, {}, rowsOf(row[6]), false};
                return true;
            });
        if (!writes)
            return unexpected(writes.error());
        auto values = m_db.forEachRow(
            QStringLiteral(
                "SELECT sequence, position, name, value FROM writeValues WHERE sequence > ? AND sequence <= ? "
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
        if (auto spliced = splice(bounds, entryOf); !spliced)
            return unexpected(spliced.error());
        return read;
    }

private:
    // The long texts of the entries read written as changes of a base (none in a journal of a program that
    // wrote none), made whole again; a base outside them is read from the file.
    Expected<void, StoreError> splice(const std::vector<SqlValue>& bounds,
                                      const std::function<UserWriteEntry*(qint64)>& entryOf)
    {
        auto table = m_db.query(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'writeSplices'"));
        if (!table)
            return unexpected(table.error());
        if (table->empty() || integerAt(table->front(), 0) == 0)
            return {};
        auto rows = m_db.query(
            QStringLiteral("SELECT sequence, position, name, baseSequence, basePosition, offset, removed, inserted "
                           "FROM writeSplices WHERE sequence > ? AND sequence <= ? ORDER BY sequence, position"),
            bounds);
        if (!rows)
            return unexpected(rows.error());
        auto writeAt = [&](qint64 sequence, qint64 position) -> UserWrite* {
            UserWriteEntry* entry = entryOf(sequence);
            if (entry && position >= 0 && size_t(position) < entry->writes.size()
                && entry->writes[size_t(position)].type)
                return &entry->writes[size_t(position)];
            return nullptr;
        };
        for (const auto& row : *rows) {
            UserWrite* write = writeAt(integerAt(row, 0), integerAt(row, 1));
            const auto* name = std::get_if<QString>(&row[2]);
            const int column = write && name ? write->type->columnIndex(*name) : -1;
            if (column < 0 || write->valueOf(size_t(column)))
                continue;
            const std::optional<QString> base = baseText(integerAt(row, 3), integerAt(row, 4), *name, writeAt);
            const auto* inserted = std::get_if<QString>(&row[7]);
            const qint64 offset = integerAt(row, 5);
            const qint64 removed = integerAt(row, 6);
            if (!base || !inserted || offset < 0 || removed < 0 || offset + removed > base->size()) {
                debugLog(QStringLiteral("STORE journal des écritures : texte modifié sans son texte d'origine, laissé "
                                        "de côté"),
                         QStringLiteral("FLOW"));
                continue;
            }
            write->columns.push_back(size_t(column));
            write->values.push_back(base->left(offset) + *inserted + base->mid(offset + removed));
        }
        return {};
    }

    std::optional<QString> baseText(qint64 sequence, qint64 position, const QString& name,
                                    const std::function<UserWrite*(qint64, qint64)>& writeAt)
    {
        if (const UserWrite* base = writeAt(sequence, position)) {
            const int column = base->type->columnIndex(name);
            const SqlValue* value = column >= 0 ? base->valueOf(size_t(column)) : nullptr;
            const auto* text = value ? std::get_if<QString>(value) : nullptr;
            return text ? std::optional<QString>(*text) : std::nullopt;
        }
        auto rows = m_db.query(QStringLiteral("SELECT value FROM writeValues WHERE sequence = ? AND position = ? AND "
                                              "name = ? ORDER BY rowid LIMIT 1"),
                               {sequence, position, name});
        if (!rows || rows->empty())
            return std::nullopt;
        const auto* text = std::get_if<QString>(&rows->front()[0]);
        return text ? std::optional<QString>(*text) : std::nullopt;
    }

    SqliteDatabase& m_db;
    const std::vector<const RecordType*>& m_types;
};

} // namespace

Expected<void, StoreError> UserWriteFile::readAll(Left& left)
{
    auto read = EntryRange(*left.db, left.types)
                    .read(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), {});
    if (!read)
        return unexpected(read.error());
    left.entries = std::move(*read);
    left.othersInFile = false;
    left.read.clear();
    return {};
}

Expected<void, StoreError> UserWriteFile::readTyped(Left& left, qint64 after, const QStringList& typedInto,
                                                    QSet<QString>& records)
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
    EntryRange range(db, left.types);
    for (const qint64 sequence : taken) {
        auto one = range.read(sequence - 1, sequence, {});
        if (!one)
            return unexpected(one.error());
        for (UserWriteEntry& entry : *one)
            left.entries.push_back(std::move(entry));
    }
    return {};
}

Expected<bool, StoreError> UserWriteFile::readOthers(const Left& left,
                                                     const std::function<bool(std::vector<UserWriteEntry>& page)>& page)
{
    SqliteDatabase& db = *left.db;
    EntryRange range(db, left.types);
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
        auto entries = range.read(after, through, notRead);
        if (!entries)
            return unexpected(entries.error());
        if (!entries->empty() && !page(*entries))
            return false;
        after = through;
    }
}

} // namespace tirn
