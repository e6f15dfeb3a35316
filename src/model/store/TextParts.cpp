/*
 * Keeps long texts as ordered rows of a side table per searchable column, and answers searches
 * over them. `prepare` makes the tables, their search index and the clean-up triggers, and has to
 * come before `write`, which compares the new value with the stored parts and changes only those
 * that differ. `readWhole` goes the other way and joins the parts by position wherever a row holds
 * a marker. Each part's search copy depends on the part after it, so the code that writes copies
 * works from the last part to the first. `contains` only builds SQL, over the same table and
 * column names.
 */
#include "model/store/TextParts.h"

#include "base/DebugLog.h"
#include "base/RandomUuid.h"
#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
#include "model/store/SearchText.h"
#include "model/store/TableColumns.h"
#include "model/store/TextPartLayout.h"
#include "model/store/TrigramIndex.h"

#include <QSet>

namespace tirn {

namespace {

// What a marker begins with; the rest is new at each write, so that a reader that compares
// stored rows sees the value changed.
const QByteArray& markerPrefix()
{
    static const QByteArray prefix = QByteArrayLiteral("tirn-text-parts:");
    return prefix;
}

QString quotedName(const QString& identifier)
{
    return SqliteDatabase::quoted(identifier);
}

// The parts table's folded copy and its length in characters, named after the folding rules
// as the rows' folded columns are: new rules start from columns of their own.
QString partsFolded()
{
    return RecordType::foldedColumn(QStringLiteral("text"));
}

QString partsFoldedLength()
{
    // Counted in code points, as SQLite's substr counts, not in QString units: a character outside
    // the basic plane is two units in a QString but one here.
    return RecordType::foldedColumn(QStringLiteral("length"));
}

// A part's search copy: its own folded text, then the start of the next part's.
QString searchCopy(const QString& ownFolded, const QString& nextFolded)
{
    // The last part has an empty `nextFolded`, and `left` gives the whole of a text shorter than
    // the overlap, so neither needs a case of its own.
    return ownFolded + nextFolded.left(TextParts::searchOverlap);
}

Expected<std::vector<TextPartLayout::Stored>, StoreError> storedParts(SqliteDatabase& db, const QString& table,
                                                                      qint64 owner)
{
    std::vector<TextPartLayout::Stored> parts;
    auto read = db.forEachRow(
        QStringLiteral("SELECT id, position, text FROM %1 WHERE owner = ? ORDER BY position").arg(quotedName(table)),
        {SqlValue(owner)}, [&parts](std::vector<SqlValue>&& row) {
            const auto* id = std::get_if<qint64>(&row[0]);
            const auto* position = std::get_if<qint64>(&row[1]);
            const auto* text = std::get_if<QString>(&row[2]);
            // A row without an integer id or position is left out, while one whose text is not a
            // string counts as an empty part. The callers rely on the order by position.
            if (id && position)
                parts.push_back({*id, *position, text ? *text : QString()});
            return true;
        });
    if (!read)
        return unexpected(read.error());
    return parts;
}

Expected<void, StoreError> writeCopy(SqliteDatabase& db, const QString& table, qint64 id, const QString& ownFolded,
                                     const QString& nextFolded)
{
    // The length stored is that of the part's own fold, without the overlap: the search for long
    // needles cuts each copy there, or the overlap would appear twice in the joined text.
    return db.execute(
        QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ? WHERE id = ?")
            .arg(quotedName(table), quotedName(partsFolded()), quotedName(partsFoldedLength())),
        {SqlValue(searchCopy(ownFolded, nextFolded)), SqlValue(qint64(ownFolded.toUcs4().size())), SqlValue(id)});
}

// Every part of `owner` folded anew (new folding rules).
Expected<void, StoreError> refold(SqliteDatabase& db, const QString& table, qint64 owner)
{
    auto parts = storedParts(db, table, owner);
    if (!parts)
        return unexpected(parts.error());
    QString next;
    // From the last part back, so that the fold of the following part is at hand and each part is
    // folded once. The test comes before the decrement because the index is unsigned and cannot go
    // below zero.
    for (size_t i = parts->size(); i-- > 0;) {
        const QString own = SearchText::folded((*parts)[i].text);
        if (auto r = writeCopy(db, table, (*parts)[i].id, own, next); !r)
            return r;
        next = own;
    }
    return {};
}

Expected<void, StoreError> execAll(SqliteDatabase& db, const QStringList& statements)
{
    // Stops at the first failure; the statements before it stay done unless the caller rolls back
    // its transaction.
    for (const QString& sql : statements)
        if (auto r = db.exec(sql, StoreError::Code::schemaFailed); !r)
            return r;
    return {};
}

Expected<void, StoreError> prepareColumn(SqliteDatabase& db, const RecordType& type, const RecordColumn& column)
{
    const QString table = TextParts::tableName(type, column.name);
    const QString parts = quotedName(table);
    const QString index = TextParts::searchIndexTable(type, column.name);
    const QString fts = quotedName(index);
    const QString folded = quotedName(partsFolded());
    const QString owner = quotedName(type.name());
    const QString value = quotedName(column.name);
    const QString pk = quotedName(RecordType::primaryKeyColumn());
    if (auto r = execAll(db,
                         {QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY, owner INTEGER "
                                         "NOT NULL, position INTEGER NOT NULL, text TEXT NOT NULL)")
                              .arg(parts),
                          QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (owner, position)")
                              .arg(quotedName(table + QStringLiteral("_order")), parts)});
        !r)
        return r;
    // CREATE TABLE IF NOT EXISTS leaves an older table as it stands, so the columns are read from
    // the file itself.
    auto stored = TableColumns::stored(db, parts);
    if (!stored)
        return unexpected(stored.error());
    const QSet<QString>& existing = *stored;
    // Folding rules newer than the parts' copies: they are folded again, before their index
    // is made from them.
    const bool fold = !existing.contains(partsFolded().toLower());
    // A table just created has no folded columns either and takes this same path; it has no
    // owners, so there is nothing to fold. The names read from the file are in lower case, hence
    // `toLower`.
    if (fold) {
        for (const QString& added : {partsFolded(), partsFoldedLength()}) {
            if (auto r = db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                     .arg(parts, quotedName(added),
                                          added == partsFolded() ? QStringLiteral("TEXT") : QStringLiteral("INTEGER")),
                                 StoreError::Code::schemaFailed);
                !r)
                return r;
        }
        // The added columns are NULL in the rows already there. Each owner is folded as a whole,
        // since a part's copy needs the part that follows it.
        auto owners = db.query(QStringLiteral("SELECT DISTINCT owner FROM %1").arg(parts));
        if (!owners)
            return unexpected(owners.error());
        for (const auto& row : *owners)
            if (const auto* id = std::get_if<qint64>(&row[0]))
                if (auto r = refold(db, table, *id); !r)
                    return r;
    }
    // What earlier rules indexed goes.
    auto earlier = db.query(
        QStringLiteral("SELECT type, name FROM sqlite_master WHERE name <> ? AND ((type = "
                       "'trigger' AND tbl_name = ?) OR (type = 'table' AND substr(name, 1, ?) = ? "
                       "AND sql LIKE 'CREATE VIRTUAL TABLE%'))"),
        {SqlValue(index), SqlValue(table), SqlValue(qint64(table.size() + 1)), SqlValue(table + QLatin1Char('_'))});
    if (!earlier)
        return unexpected(earlier.error());
    // The rows are triggers on the parts table and virtual tables named after it. The prefix is
    // compared with substr because an underscore is a wildcard in LIKE. Only virtual tables are
    // asked for, as dropping an FTS5 table takes its shadow tables with it.
    for (const auto& row : *earlier) {
        const auto* kind = std::get_if<QString>(&row[0]);
        const auto* name = std::get_if<QString>(&row[1]);
        // What belongs to the current index stays. The two owner triggers made below are not at
        // risk: they sit on the type's own table, not on the parts table.
        if (!kind || !name || name->startsWith(index))
            continue;
        if (auto r = db.exec(
                QStringLiteral("DROP %1 IF EXISTS %2")
                    .arg(*kind == QLatin1String("trigger") ? QStringLiteral("TRIGGER") : QStringLiteral("TABLE"),
                         quotedName(*name)),
                StoreError::Code::schemaFailed);
            !r)
            return r;
    }
    QStringList statements = TrigramIndex::statements(index, parts, QStringLiteral("id"), folded);
    // The rebuild comes after the statements that make the index, and after the folding above, so
    // that it reads copies already filled in.
    if (fold)
        statements << QStringLiteral("INSERT INTO %1(%1) VALUES ('rebuild')").arg(fts);
    // A row deleted, or given a text of its own, leaves no parts behind.
    statements << QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER DELETE ON %2 BEGIN DELETE FROM %3 WHERE owner "
                                 "= old.%4; END")
                      .arg(quotedName(table + QStringLiteral("_ownerDeleted")), owner, parts, pk)
               << QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER UPDATE OF %5 ON %2 WHEN typeof(new.%5) <> "
                                 "'blob' BEGIN DELETE FROM %3 WHERE owner = new.%4; END")
                      .arg(quotedName(table + QStringLiteral("_ownerRewritten")), owner, parts, pk, value);
    // The update trigger passes over blobs, so writing a new marker into the row leaves its parts
    // alone, while a text or a NULL deletes them.
    return execAll(db, statements);
}

} // namespace

QString TextParts::tableName(const RecordType& type, const QString& column)
{
    return type.name() + QLatin1Char('_') + column + QStringLiteral("_parts");
}

QString TextParts::searchIndexTable(const RecordType& type, const QString& column)
{
    // The folded column's name is part of the index's name, so new folding rules lead to a new
    // index and the former one can be told apart and dropped.
    return tableName(type, column) + QLatin1Char('_') + partsFolded() + QStringLiteral("_fts");
}

bool TextParts::keptInParts(const SqlValue& value)
{
    const auto* text = std::get_if<QString>(&value);
    // Lengths are in QString units: a text of 65535 stays in its row, one of 65536 goes into
    // parts. A value that is not a text never does.
    return text && TextPartLayout::keptInParts(text->size());
}

bool TextParts::isMarker(const SqlValue& stored)
{
    const auto* bytes = std::get_if<QByteArray>(&stored);
    return bytes && bytes->startsWith(markerPrefix());
}

SqlValue TextParts::newMarker()
{
    return SqlValue(markerPrefix() + RandomUuid::make().toRfc4122());
}

Expected<void, StoreError> TextParts::prepare(SqliteDatabase& db, const RecordType& type)
{
    for (const RecordColumn& c : type.columns()) {
        if (!hasOption(c.options, ColumnOption::searchable))
            continue;
        if (auto r = prepareColumn(db, type, c); !r)
            return r;
    }
    return {};
}

// Touches the parts table only; the marker in the row's own column is not set here.
Expected<void, StoreError> TextParts::write(SqliteDatabase& db, const RecordType& type, const QString& column,
                                            qint64 owner, const QString& value)
{
    const QString table = tableName(type, column);
    const QString parts = quotedName(table);
    auto stored = storedParts(db, table, owner);
    if (!stored)
        return unexpected(stored.error());
    const TextPartLayout::Plan plan = TextPartLayout::plan(*stored, value);
    if (plan.unchanged())
        return {};
    const size_t count = stored->size();
    const size_t backBegins = count - plan.keptBack;
    // With ten parts stored, four kept in front and five at the back, `backBegins` is 5 and only
    // the part at index 4 goes. The parts kept at the back need no new copy, since what follows
    // them is the same.
    for (size_t i = plan.keptFront; i < backBegins; ++i) {
        if (auto r = db.execute(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(parts), {SqlValue((*stored)[i].id)});
            !r)
            return r;
    }
    // The fold of what follows the new parts, the start of which the last one's copy holds.
    QString next = plan.keptBack > 0 ? SearchText::folded((*stored)[backBegins].text) : QString();
    const QString insert = QStringLiteral("INSERT INTO %1 (owner, position, text, %2, %3) VALUES (?, ?, ?, ?, ?)")
                               .arg(parts, quotedName(partsFolded()), quotedName(partsFoldedLength()));
    // Backwards again, for the sake of `next`: it starts as the fold of the first part kept at the
    // back, or empty, and ends as the fold of whatever now follows the parts kept in front.
    for (size_t i = plan.pieces.size(); i-- > 0;) {
        const QString own = SearchText::folded(plan.pieces[i]);
        if (auto r = db.execute(insert,
                                {SqlValue(owner), SqlValue(plan.positions[i]), SqlValue(plan.pieces[i]),
                                 SqlValue(searchCopy(own, next)), SqlValue(qint64(own.toUcs4().size()))});
            !r)
            return r;
        next = own;
    }
    // The part before the change runs on into what now follows it.
    if (plan.keptFront > 0) {
        const TextPartLayout::Stored& before = (*stored)[plan.keptFront - 1];
        // When the text was only added to, no part used to follow and this is empty. The copy is
        // rewritten only if the overlap itself differs: a change 600 characters into the next
        // part, past the 512 copied, leaves it alone.
        const QString formerNext =
            plan.keptFront < count ? SearchText::folded((*stored)[plan.keptFront].text) : QString();
        if (formerNext.left(searchOverlap) != next.left(searchOverlap))
            if (auto r = writeCopy(db, table, before.id, SearchText::folded(before.text), next); !r)
                return r;
    }
    return {};
}

Expected<void, StoreError> TextParts::readWhole(SqliteDatabase& db, const RecordType& type, qint64 owner,
                                                std::vector<SqlValue>& row)
{
    // `row` has to follow the order of the declared columns, as the index serves both; a shorter
    // row is read as far as it goes.
    for (size_t i = 0; i < type.columns().size() && i < row.size(); ++i) {
        // Only a searchable text column stands for parts: a blob column may hold any bytes.
        if (!hasOption(type.columns()[i].options, ColumnOption::searchable) || !isMarker(row[i]))
            continue;
        const QString& column = type.columns()[i].name;
        auto stored = storedParts(db, tableName(type, column), owner);
        if (!stored)
            return unexpected(stored.error());
        qsizetype length = 0;
        for (const auto& part : *stored)
            length += part.text.size();
        QString whole;
        whole.reserve(length);
        for (const auto& part : *stored)
            whole += part.text;
        // A marker without parts is logged, not treated as an error: the value reads as an empty
        // text.
        if (stored->empty())
            debugLog(QStringLiteral("STORE %1.%2 : texte en parties introuvable").arg(type.name(), column),
                     QStringLiteral("FLOW"));
        row[i] = std::move(whole);
    }
    return {};
}

Expected<void, StoreError> TextParts::standIn(SqliteDatabase& db, const RecordType& type)
{
    for (const RecordColumn& c : type.columns()) {
        if (!hasOption(c.options, ColumnOption::searchable))
            continue;
        const QString table = tableName(type, c.name);
        auto found = db.query(QStringLiteral("SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = ?"),
                              {SqlValue(table)});
        if (!found)
            return unexpected(found.error());
        if (!found->empty())
            continue;
        if (auto r = execAll(db,
                             {QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY, owner "
                                             "INTEGER, position INTEGER, text TEXT, %2 TEXT, %3 INTEGER)")
                                  .arg(quotedName(table), quotedName(partsFolded()), quotedName(partsFoldedLength())),
                              QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.%1 USING fts5(%2, "
                                             "tokenize='trigram')")
                                  .arg(quotedName(searchIndexTable(type, c.name)), quotedName(partsFolded()))});
            !r)
            return r;
    }
    return {};
}

void TextParts::dropStandIns(SqliteDatabase& db, const RecordType& type)
{
    for (const RecordColumn& c : type.columns()) {
        if (!hasOption(c.options, ColumnOption::searchable))
            continue;
        (void)db.exec(QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(quotedName(searchIndexTable(type, c.name))));
        (void)db.exec(QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(quotedName(tableName(type, c.name))));
    }
}

TextParts::Condition TextParts::contains(const RecordType& type, const QString& column, const QString& foldedNeedle)
{
    const QString parts = quotedName(tableName(type, column));
    const QString folded = quotedName(partsFolded());
    // Only a row whose column stands for its parts is found through them.
    const QString kept = QStringLiteral("typeof(%1) = 'blob' AND %2 IN ")
                             .arg(quotedName(column), quotedName(RecordType::primaryKeyColumn()));
    // A needle that crosses a boundary has at least one character in the first part, so 512
    // characters of overlap serve needles of up to 513. Beyond that, each copy is cut back to its
    // own length and the pieces are joined in order before the search.
    if (foldedNeedle.size() > searchOverlap + 1) {
        // Longer than what a part's copy runs on by: the whole folded text of each long value.
        return {kept
                    + QStringLiteral("(SELECT o.owner FROM (SELECT DISTINCT owner FROM %1) o WHERE instr((SELECT "
                                     "group_concat(substr(f, 1, n), '') FROM (SELECT %2 AS f, %3 AS n FROM %1 WHERE "
                                     "owner = o.owner ORDER BY position)), ?) > 0)")
                          .arg(parts, folded, quotedName(partsFoldedLength())),
                {SqlValue(foldedNeedle)}};
    }
    // Counted in code points, since trigrams are made of characters. The needle goes to MATCH as
    // one quoted phrase with its own quotes doubled, so that no character in it is read as query
    // syntax.
    if (foldedNeedle.toUcs4().size() >= RecordType::searchIndexMinimumLength) {
        const QString fts = quotedName(searchIndexTable(type, column));
        return {kept
                    + QStringLiteral("(SELECT owner FROM %1 WHERE id IN (SELECT rowid FROM %2 WHERE %2 MATCH ?))")
                          .arg(parts, fts),
                {SqlValue(QLatin1Char('"') + QString(foldedNeedle).replace(QLatin1Char('"'), QStringLiteral("\"\""))
                          + QLatin1Char('"'))}};
    }
    // Too short for the trigram index, so the copy of every part is searched in turn.
    return {kept + QStringLiteral("(SELECT owner FROM %1 WHERE instr(%2, ?) > 0)").arg(parts, folded),
            {SqlValue(foldedNeedle)}};
}

} // namespace tirn
