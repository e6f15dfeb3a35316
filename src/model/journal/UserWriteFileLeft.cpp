// The journals of the user's writes that runs which have ended left beside a store file: whether
// each is the store's own, where it was made among them, and its entries (kept apart from
// UserWriteFile.cpp for its length).
#include "base/DebugLog.h"
#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
#include "model/journal/LeftSplices.h"
#include "model/journal/UserWriteFile.h"
#include "model/store/StoreIdentity.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

namespace tirn {

namespace {

// What a journal says of the store it belongs to, and of how it was made.
struct Mark {
    QString named; // empty: it names no store (an earlier version's journal)
    qint64 place = 0;
    bool made = false; // it notes its place, and whether its store named itself then
    bool storeNamed = true;
};

Mark markOf(SqliteDatabase& db, const QString& identityTable, const QString& madeTable)
{
    Mark mark;
    if (auto owner = db.query(QStringLiteral("SELECT identity FROM %1").arg(identityTable)); owner && !owner->empty()) {
        if (const auto* named = std::get_if<QString>(&owner->front()[0]))
            mark.named = *named;
    }
    if (auto made = db.query(QStringLiteral("SELECT place, storeNamed FROM %1").arg(madeTable));
        made && !made->empty()) {
        mark.made = true;
        // A place no journal can be given is none.
        const qint64 place = integerAt(made->front(), 0);
        mark.place = place > 0 && place < std::numeric_limits<qint64>::max() ? place : 0;
        mark.storeNamed = integerAt(made->front(), 1) != 0;
    }
    return mark;
}

// Whether a store that does not name itself yet, and would take `proposed` at its path now,
// takes the journal so marked for its own: one that names no store (an earlier version's), or
// the one it would take, or one made while it had none, whatever name was proposed for it then
// (its folder copied or moved since).
bool ownedWhileUnnamed(const Mark& mark, const QString& proposed)
{
    return mark.named.isEmpty() || mark.named == proposed || (mark.made && !mark.storeNamed);
}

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

} // namespace

Expected<std::unique_ptr<SqliteDatabase>, StoreError> UserWriteFile::openLeftFile(const QString& journalPath)
{
    if (const QString refusal = refusalOfJournal(journalPath); !refusal.isEmpty()) {
        logRefusal(journalPath, refusal);
        return std::unique_ptr<SqliteDatabase>();
    }
    if (!QFileInfo::exists(journalPath))
        return std::unique_ptr<SqliteDatabase>();
    // No wait: a run that still holds it answers at once that it does.
    auto opened = SqliteDatabase::open(openablePath(journalPath), 0, SqliteDatabase::Access::exclusive);
    if (!opened)
        return unexpected(opened.error());
    auto tables = (*opened)->query(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'entries'"));
    if (!tables)
        return unexpected(tables.error());
    // Made by a run that went before its first write, or by one that has only just opened it.
    if (tables->empty() || integerAt(tables->front(), 0) == 0)
        return std::unique_ptr<SqliteDatabase>();
    return std::move(*opened);
}

Expected<std::optional<UserWriteFile::Left>, StoreError> UserWriteFile::openLeft(
    const QString& journalPath, const std::vector<const RecordType*>& types, SqliteDatabase& store)
{
    auto opened = openLeftFile(journalPath);
    if (!opened)
        return unexpected(opened.error());
    if (!*opened)
        return std::optional<Left>();
    SqliteDatabase& db = **opened;
    const Mark mark = markOf(db, identityTable(), madeTable());
    auto identity = StoreIdentity::read(store);
    if (!identity)
        return unexpected(identity.error());
    bool own = false;
    if (identity->isEmpty()) {
        own = ownedWhileUnnamed(mark, StoreIdentity::proposedFor(store.path()));
    } else if (!mark.named.isEmpty() && mark.named == *identity) {
        own = true;
    } else {
        auto tookIn = StoreIdentity::tookIn(store, nameOf(journalPath));
        if (!tookIn)
            return unexpected(tookIn.error());
        own = *tookIn;
    }
    if (!own) {
        logRefusal(journalPath,
                   !mark.named.isEmpty() ? QStringLiteral("journal d'un autre magasin")
                                         : QStringLiteral("journal qui ne nomme pas son magasin"));
        return std::optional<Left>();
    }
    // The file's own lock, kept until the connection closes: its run has ended.
    if (auto begun = db.begin(); !begun)
        return unexpected(begun.error());
    db.rollback();

    Left left;
    auto entries = db.query(QStringLiteral("SELECT sequence, savedAt FROM entries ORDER BY sequence"));
    auto writes = db.query(QStringLiteral(
        "SELECT sequence, position, kind, recordType, recordID, rowID, rows FROM writes ORDER BY sequence, position"));
    auto values = db.query(QStringLiteral("SELECT sequence, position, name, value FROM writeValues ORDER BY rowid"));
    if (!entries || !writes || !values)
        return unexpected((!entries ? entries.error() : !writes ? writes.error() : values.error()));
    for (const auto& row : *entries)
        left.entries.push_back({integerAt(row, 0), integerAt(row, 1), {}});
    auto entryOf = [&left](qint64 sequence) -> UserWriteEntry* {
        for (UserWriteEntry& entry : left.entries)
            if (entry.sequence == sequence)
                return &entry;
        return nullptr;
    };
    // Each write at its position; those of a type this program does not know are left out.
    for (const auto& row : *writes) {
        UserWriteEntry* entry = entryOf(integerAt(row, 0));
        const RecordType* type = typeNamed(types, row[3]);
        UserWrite::Kind kind;
        const auto* kindText = std::get_if<QString>(&row[2]);
        if (!entry || !kindText || !UserWrite::kindNamed(*kindText, kind) || !type) {
            debugLog(QStringLiteral("STORE journal des écritures : écriture illisible laissée de côté"),
                     QStringLiteral("FLOW"));
            continue;
        }
        const size_t position = size_t(integerAt(row, 1));
        if (entry->writes.size() <= position)
            entry->writes.resize(position + 1, UserWrite{UserWrite::Kind::update, nullptr, {}, 0, {}, {}, {}, true});
        UserWrite& write = entry->writes[position];
        write = UserWrite{kind, type, row[4], integerAt(row, 5), {}, {}, rowsOf(row[6]), false};
    }
    for (const auto& row : *values) {
        UserWriteEntry* entry = entryOf(integerAt(row, 0));
        const size_t position = size_t(integerAt(row, 1));
        if (!entry || position >= entry->writes.size() || !entry->writes[position].type)
            continue;
        UserWrite& write = entry->writes[position];
        const auto* name = std::get_if<QString>(&row[2]);
        const int column = name ? write.type->columnIndex(*name) : -1;
        // A column of a newer program's is left to it.
        if (column < 0 || write.valueOf(size_t(column)))
            continue;
        write.columns.push_back(size_t(column));
        write.values.push_back(row[3]);
    }
    if (auto spliced = LeftSplices::makeWhole(db, store, left.entries); !spliced)
        return unexpected(spliced.error());
    left.db = std::move(*opened);
    left.path = journalPath;
    left.place = mark.place;
    return std::optional<Left>(std::move(left));
}

qint64 UserWriteFile::highestPlaceBeside(const QString& storeFilePath)
{
    qint64 highest = 0;
    for (const QString& path : journals(storeFilePath)) {
        auto db = openLeftFile(path);
        if (db && *db)
            highest = std::max(highest, markOf(**db, identityTable(), madeTable()).place);
    }
    return highest;
}

bool UserWriteFile::madeBefore(const Left& a, const Left& b)
{
    if (a.place != b.place)
        return a.place < b.place;
    if (a.place == 0) {
        const qint64 first = a.entries.empty() ? 0 : a.entries.front().savedAtMs;
        const qint64 second = b.entries.empty() ? 0 : b.entries.front().savedAtMs;
        if (first != second)
            return first < second;
    }
    return nameOf(a.path) < nameOf(b.path);
}

QStringList UserWriteFile::ownedByTheUnnamedStore(const QString& storeFilePath, const QString& proposedIdentity)
{
    // Enough for the runs a store can have left, and bounded whatever was planted there.
    constexpr qsizetype most = 256;
    QStringList owned;
    for (const QString& path : journals(storeFilePath)) {
        if (owned.size() >= most)
            break;
        auto opened = openLeftFile(path);
        if (!opened || !*opened)
            continue;
        if (ownedWhileUnnamed(markOf(**opened, identityTable(), madeTable()), proposedIdentity))
            owned << nameOf(path);
    }
    return owned;
}

} // namespace tirn
