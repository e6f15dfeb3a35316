/*
 * Rebuilds the full texts of journal writes whose columns were recorded as changes: an offset, a
 * count of removed characters and the inserted text. `makeWhole` walks the rows of `writeSplices`
 * in order, finds the text each change was made from, applies the change and adds the result to
 * the matching write in `entries`. The base comes from the entries in hand, else from the
 * journal's file, else from the store when its digest matches. Text typed into a note whose base
 * can't be found goes into a new note, while other such changes are logged and left out.
 */
#include "model/journal/LeftSplices.h"

#include "base/DebugLog.h"
#include "base/SqliteDatabase.h"
#include "model/Note.h"
#include "model/RecordType.h"
#include "model/journal/UserWriteReplayRule.h"
#include "model/journal/UserWriteSplices.h"
#include "model/store/TextParts.h"

#include <QHash>

#include <functional>
#include <limits>
#include <optional>

namespace tirn {

namespace {

const QString logTag = QStringLiteral("FLOW");

// How many changes of changes a base the journal's file holds may be made from: the journal
// makes a text whole again long before (a change that grows past a part is written whole).
constexpr int mostChained = 64;

QString quoted(const QString& identifier)
{
    return SqliteDatabase::quoted(identifier);
}

// The text the store file holds in `column` of the record `write` names (its row, when that row
// still has the record's `id`, else the newest row with that `id`); none when it holds none.
Expected<std::optional<QString>, StoreError> storedText(SqliteDatabase& store, const UserWrite& write, size_t column)
{
    const RecordType& type = *write.type;
    const QString pk = quoted(RecordType::primaryKeyColumn());
    const QString name = quoted(type.columns()[column].name);
    const bool byID = type.columnIndex(QStringLiteral("id")) >= 0;
    // With an `id`, the sort puts the row numbered `rowID` first, then the highest number: rows 4
    // and 9 give 4 for `rowID` 4, and 9 for `rowID` 6. Without an `id` column, the row number
    // alone decides.
    auto rows = byID
        ? store.query(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 IS ? ORDER BY (%1 = ?) DESC, %1 DESC "
                                     "LIMIT 1")
                          .arg(pk, name, quoted(type.name()), quoted(QStringLiteral("id"))),
                      {write.recordID, write.rowID})
        : store.query(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 = ?").arg(pk, name, quoted(type.name())),
                      {write.rowID});
    if (!rows)
        return unexpected(rows.error());
    if (rows->empty())
        return std::optional<QString>();
    // `readWhole` works on a row laid out by column number, so the value read goes to its own
    // index and the others stay default. A marker stands in the column in place of the text and
    // has to be replaced before the value is used.
    std::vector<SqlValue> row(type.columns().size());
    row[column] = rows->front()[1];
    if (TextParts::isMarker(row[column]))
        if (auto whole = TextParts::readWhole(store, type, integerAt(rows->front(), 0), row); !whole)
            return unexpected(whole.error());
    // A value that isn't text gives none, which callers keep distinct from an empty text.
    const auto* text = std::get_if<QString>(&row[column]);
    return text ? std::optional<QString>(*text) : std::optional<QString>();
}

// The text a change `offset`, `removed`, `inserted` makes of `base`; none when it does not fit it.
std::optional<QString> changed(const QString& base, const SqlValue& offsetValue, const SqlValue& removedValue,
                               const SqlValue& insertedValue)
{
    const auto* inserted = std::get_if<QString>(&insertedValue);
    const auto* offset = std::get_if<qint64>(&offsetValue);
    const auto* removed = std::get_if<qint64>(&removedValue);
    // The removed span must end within the base. For "hello world" (11 characters), offset 6 and
    // removed 5 end at 11 and fit, so inserting "Qt" gives "hello Qt"; removed 6 would end at 12
    // and give none.
    if (!inserted || !offset || !removed || *offset < 0 || *removed < 0 || *offset + *removed > base.size())
        return std::nullopt;
    return base.left(*offset) + *inserted + base.mid(*offset + *removed);
}

// A write that puts what a change of a note's text typed into a new note of its own.
UserWrite keptApart(const UserWrite& write, const QString& typed)
{
    // The caller has checked that the write is of a note and that its `content` column exists, so
    // that column's index is used below without a test.
    const RecordType& type = Note::recordType();
    UserWrite typedNote{UserWrite::Kind::update, &type, {}, 0, {}, {}, {}, false};
    const int title = type.columnIndex(QStringLiteral("title"));
    // The new note takes over the title when the same write also sets it.
    if (const SqlValue* value = title >= 0 ? write.valueOf(size_t(title)) : nullptr) {
        typedNote.columns.push_back(size_t(title));
        typedNote.values.push_back(*value);
    }
    typedNote.columns.push_back(size_t(type.columnIndex(QStringLiteral("content"))));
    typedNote.values.push_back(typed);
    const std::shared_ptr<PersistentModel> note = UserWriteReplayRule::keptApart(typedNote);
    std::vector<SqlValue> values = type.encode(*note);
    const int id = type.columnIndex(QStringLiteral("id"));
    // The insert carries the new note's own `id`, not that of the note that was being edited, and
    // lists each column in order so that `columns[i]` pairs with `values[i]`.
    UserWrite insert{
        UserWrite::Kind::insert, &type, id >= 0 ? values[size_t(id)] : SqlValue(), 0, {}, values, {}, false};
    for (size_t i = 0; i < values.size(); ++i)
        insert.columns.push_back(i);
    return insert;
}

} // namespace

Expected<void, StoreError> LeftSplices::makeWhole(SqliteDatabase& journal, SqliteDatabase& store,
                                                  std::vector<UserWriteEntry>& entries)
{
    return makeWhole(journal, store, entries, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}

Expected<void, StoreError> LeftSplices::makeWhole(SqliteDatabase& journal, SqliteDatabase& store,
                                                  std::vector<UserWriteEntry>& entries, qint64 after, qint64 through)
{
    if (entries.empty())
        return {};
    // A journal without this table holds no changes to apply, so the entries are left as they are.
    auto table = journal.query(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'writeSplices'"));
    if (!table)
        return unexpected(table.error());
    if (table->empty() || integerAt(table->front(), 0) == 0)
        return {};
    auto digests = journal.query(
        QStringLiteral("SELECT count(*) FROM pragma_table_info('writeSplices') WHERE name = 'baseDigest'"));
    if (!digests)
        return unexpected(digests.error());
    // A table without `baseDigest` is read with NULL in its place; `fromTheStore` then finds no
    // digest and never takes the store's text as a base.
    const bool named = !digests->empty() && integerAt(digests->front(), 0) > 0;
    const QString digestColumn = named ? QStringLiteral("baseDigest") : QStringLiteral("NULL");
    // `after` is excluded and `through` included. The order matters: a change based on an earlier
    // write finds that write's text already made whole in `entries`.
    auto rows = journal.query(QStringLiteral("SELECT sequence, position, name, baseSequence, basePosition, offset, "
                                             "removed, inserted, %1 FROM writeSplices WHERE sequence > ? AND "
                                             "sequence <= ? ORDER BY sequence, position")
                                  .arg(digestColumn),
                              {after, through});
    if (!rows)
        return unexpected(rows.error());
    QHash<qint64, size_t> indexOf;
    for (size_t i = 0; i < entries.size(); ++i)
        indexOf.insert(entries[i].sequence, i);
    // Looked up afresh for each row, because adding a new note to an entry can move its writes in
    // memory and leave older pointers dangling. A write without a type counts as not found.
    auto writeAt = [&](qint64 sequence, qint64 position) -> std::pair<UserWriteEntry*, UserWrite*> {
        const auto it = indexOf.constFind(sequence);
        if (it == indexOf.constEnd())
            return {nullptr, nullptr};
        UserWriteEntry& entry = entries[*it];
        if (position >= 0 && size_t(position) < entry.writes.size() && entry.writes[size_t(position)].type)
            return {&entry, &entry.writes[size_t(position)]};
        return {nullptr, nullptr};
    };
    using Text = Expected<std::optional<QString>, StoreError>;
    // The store's texts, read once each, with their digests.
    QHash<QString, std::optional<std::pair<QString, QByteArray>>> stored;
    auto fromTheStore = [&](const UserWrite& write, size_t column, const SqlValue& digestValue) -> Text {
        const auto* digest = std::get_if<QByteArray>(&digestValue);
        if (!digest || digest->isEmpty())
            return std::optional<QString>();
        const QString key = write.textKey(column);
        // A record or text missing from the store is remembered as well, so several changes of one
        // text cost a single read.
        if (!stored.contains(key)) {
            auto read = storedText(store, write, column);
            if (!read)
                return unexpected(read.error());
            stored.insert(key,
                          *read ? std::optional(std::pair(**read, UserWriteSplices::digestOf(**read))) : std::nullopt);
        }
        // The store's text may be older or newer than the base, and an offset applied to another
        // text would cut it in the wrong place; hence the digest must be equal.
        if (const auto& held = stored.value(key); held && held->second == *digest)
            return std::optional<QString>(held->first);
        return std::optional<QString>();
    };
    // The text of the base (`sequence`, `position`) of a change of `write`'s `column`: the value
    // the entries in hand give it, else the one the journal's file holds (itself a change, made
    // whole the same way), else the store's text when it is the one `digest` names.
    std::function<Text(const UserWrite&, size_t, qint64, qint64, const SqlValue&, int)> baseText;
    baseText = [&](const UserWrite& write, size_t column, qint64 sequence, qint64 position, const SqlValue& digest,
                   int chained) -> Text {
        if (const UserWrite* base = writeAt(sequence, position).second) {
            // When the base write is in hand but has no text for the column, as when its own
            // change could not be applied, only the store is tried.
            const SqlValue* value = base->valueOf(column);
            if (const auto* text = value ? std::get_if<QString>(value) : nullptr)
                return std::optional<QString>(*text);
            return fromTheStore(write, column, digest);
        }
        const QString name = write.type->columns()[column].name;
        const std::vector<SqlValue> where{sequence, position, name};
        auto value = journal.query(QStringLiteral("SELECT value FROM writeValues WHERE sequence = ? AND position = ? "
                                                  "AND name = ? ORDER BY rowid LIMIT 1"),
                                   where);
        if (!value)
            return unexpected(value.error());
        if (!value->empty())
            if (const auto* text = std::get_if<QString>(&value->front()[0]))
                return std::optional<QString>(*text);
        // The limit ends a chain that never reaches a whole text: a change naming itself as its
        // base would stop after 64 steps.
        if (value->empty() && chained < mostChained) {
            auto change = journal.query(QStringLiteral("SELECT baseSequence, basePosition, offset, removed, inserted, "
                                                       "%1 FROM writeSplices WHERE sequence = ? AND position = ? AND "
                                                       "name = ? LIMIT 1")
                                            .arg(digestColumn),
                                        where);
            if (!change)
                return unexpected(change.error());
            if (!change->empty()) {
                const auto& row = change->front();
                // Each step passes on the digest of the change it reads, since that digest names
                // the text one level further down.
                auto base = baseText(write, column, integerAt(row, 0), integerAt(row, 1), row[5], chained + 1);
                if (!base)
                    return base;
                if (*base)
                    if (auto text = changed(**base, row[2], row[3], row[4]))
                        return std::optional<QString>(std::move(*text));
            }
        }
        // Reached when the journal's file has no text or its change does not fit; `digest` still
        // belongs to the change the caller is applying.
        return fromTheStore(write, column, digest);
    };
    for (const auto& row : *rows) {
        const auto [entry, write] = writeAt(integerAt(row, 0), integerAt(row, 1));
        const auto* name = std::get_if<QString>(&row[2]);
        const int column = write && name ? write->type->columnIndex(*name) : -1;
        // A write that already has a value for the column keeps it, and a row whose write or
        // column isn't found is passed over.
        if (column < 0 || write->valueOf(size_t(column)))
            continue;
        auto base = baseText(*write, size_t(column), integerAt(row, 3), integerAt(row, 4), row[8], 0);
        // A failed read ends the whole pass, with the texts completed so far already in `entries`;
        // a base that is merely absent goes on to the fallback below.
        if (!base)
            return unexpected(base.error());
        std::optional<QString> text = *base ? changed(**base, row[5], row[6], row[7]) : std::nullopt;
        if (!text) {
            const auto* inserted = std::get_if<QString>(&row[7]);
            if (inserted && !inserted->isEmpty() && write->type == &Note::recordType() && *name == u"content") {
                debugLog(QStringLiteral("STORE journal des écritures : texte de note modifié sans son texte d'origine, "
                                        "ce qui y a été tapé est gardé dans une nouvelle note"),
                         logTag);
                // Added at the end, so the positions of the entry's existing writes, which later
                // rows refer to, do not shift. `write` may dangle after this, and the `continue`
                // below keeps it from being used again.
                entry->writes.push_back(keptApart(*write, *inserted));
            } else {
                debugLog(QStringLiteral("STORE journal des écritures : texte modifié sans son texte d'origine, laissé "
                                        "de côté"),
                         logTag);
            }
            continue;
        }
        // Column and value are added together to keep the two lists paired; from here on, later
        // changes can use this text as their base.
        write->columns.push_back(size_t(column));
        write->values.push_back(std::move(*text));
    }
    return {};
}

} // namespace tirn
