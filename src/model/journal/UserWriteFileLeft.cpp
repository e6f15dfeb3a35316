// The journals of the user's writes that runs which have ended left beside a store file: whether
// each is the store's own, and where it was made among them (kept apart from UserWriteFile.cpp for
// its length).
#include "base/DebugLog.h"
#include "base/SqliteDatabase.h"
#include "model/journal/UserWriteFile.h"
#include "model/store/StoreIdentity.h"

#include <QFileInfo>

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
    auto left = openLeftUnread(journalPath, types, store);
    if (!left || !*left)
        return left;
    if (auto read = readAll(**left, store); !read)
        return unexpected(read.error());
    return left;
}

Expected<std::optional<UserWriteFile::Left>, StoreError> UserWriteFile::openLeftUnread(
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
    auto bounds = db.query(QStringLiteral("SELECT (SELECT savedAt FROM entries ORDER BY sequence LIMIT 1), "
                                          "(SELECT max(sequence) FROM entries)"));
    if (!bounds)
        return unexpected(bounds.error());
    if (!bounds->empty()) {
        left.firstSavedAt = integerAt(bounds->front(), 0);
        left.lastSequence = integerAt(bounds->front(), 1);
    }
    left.db = std::move(*opened);
    left.path = journalPath;
    left.place = mark.place;
    left.types = types;
    return std::optional<Left>(std::move(left));
}

bool UserWriteFile::madeBefore(const Left& a, const Left& b)
{
    if (a.place != b.place)
        return a.place < b.place;
    if (a.place == 0) {
        if (a.firstSavedAt != b.firstSavedAt)
            return a.firstSavedAt < b.firstSavedAt;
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
