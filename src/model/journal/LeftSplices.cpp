#include "model/journal/LeftSplices.h"

#include "base/DebugLog.h"
#include "base/SqliteDatabase.h"
#include "model/Note.h"
#include "model/RecordType.h"
#include "model/journal/UserWriteReplayRule.h"
#include "model/journal/UserWriteSplices.h"
#include "model/store/TextParts.h"

#include <QHash>

#include <optional>

namespace tirn {

namespace {

const QString logTag = QStringLiteral("FLOW");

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
    std::vector<SqlValue> row(type.columns().size());
    row[column] = rows->front()[1];
    if (TextParts::isMarker(row[column]))
        if (auto whole = TextParts::readWhole(store, type, integerAt(rows->front(), 0), row); !whole)
            return unexpected(whole.error());
    const auto* text = std::get_if<QString>(&row[column]);
    return text ? std::optional<QString>(*text) : std::optional<QString>();
}

// A write that puts what a change of a note's text typed into a new note of its own.
UserWrite keptApart(const UserWrite& write, const QString& typed)
{
    const RecordType& type = Note::recordType();
    UserWrite typedNote{UserWrite::Kind::update, &type, {}, 0, {}, {}, {}, false};
    const int title = type.columnIndex(QStringLiteral("title"));
    if (const SqlValue* value = title >= 0 ? write.valueOf(size_t(title)) : nullptr) {
        typedNote.columns.push_back(size_t(title));
        typedNote.values.push_back(*value);
    }
    typedNote.columns.push_back(size_t(type.columnIndex(QStringLiteral("content"))));
    typedNote.values.push_back(typed);
    const std::shared_ptr<PersistentModel> note = UserWriteReplayRule::keptApart(typedNote);
    std::vector<SqlValue> values = type.encode(*note);
    const int id = type.columnIndex(QStringLiteral("id"));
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
    auto table = journal.query(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'writeSplices'"));
    if (!table)
        return unexpected(table.error());
    if (table->empty() || integerAt(table->front(), 0) == 0)
        return {};
    auto digests = journal.query(
        QStringLiteral("SELECT count(*) FROM pragma_table_info('writeSplices') WHERE name = 'baseDigest'"));
    if (!digests)
        return unexpected(digests.error());
    const bool named = !digests->empty() && integerAt(digests->front(), 0) > 0;
    auto rows = journal.query(QStringLiteral("SELECT sequence, position, name, baseSequence, basePosition, offset, "
                                             "removed, inserted, %1 FROM writeSplices ORDER BY sequence, position")
                                  .arg(named ? QStringLiteral("baseDigest") : QStringLiteral("NULL")));
    if (!rows)
        return unexpected(rows.error());
    auto writeAt = [&entries](qint64 sequence, qint64 position) -> std::pair<UserWriteEntry*, UserWrite*> {
        for (UserWriteEntry& entry : entries)
            if (entry.sequence == sequence && position >= 0 && size_t(position) < entry.writes.size()
                && entry.writes[size_t(position)].type)
                return {&entry, &entry.writes[size_t(position)]};
        return {nullptr, nullptr};
    };
    // The store's texts, read once each, with their digests.
    QHash<QString, std::optional<std::pair<QString, QByteArray>>> stored;
    for (const auto& row : *rows) {
        const auto [entry, write] = writeAt(integerAt(row, 0), integerAt(row, 1));
        const auto* name = std::get_if<QString>(&row[2]);
        const int column = write && name ? write->type->columnIndex(*name) : -1;
        if (column < 0 || write->valueOf(size_t(column)))
            continue;
        const UserWrite* base = writeAt(integerAt(row, 3), integerAt(row, 4)).second;
        const SqlValue* from = base ? base->valueOf(size_t(column)) : nullptr;
        std::optional<QString> text;
        if (const auto* held = from ? std::get_if<QString>(from) : nullptr)
            text = *held;
        const auto* digest = std::get_if<QByteArray>(&row[8]);
        if (!text && digest && !digest->isEmpty()) {
            const QString key = write->textKey(size_t(column));
            if (!stored.contains(key)) {
                auto read = storedText(store, *write, size_t(column));
                if (!read)
                    return unexpected(read.error());
                stored.insert(
                    key, *read ? std::optional(std::pair(**read, UserWriteSplices::digestOf(**read))) : std::nullopt);
            }
            if (const auto& held = stored.value(key); held && held->second == *digest)
                text = held->first;
        }
        const auto* inserted = std::get_if<QString>(&row[7]);
        const qint64 offset = integerAt(row, 5);
        const qint64 removed = integerAt(row, 6);
        if (!text || !inserted || offset < 0 || removed < 0 || offset + removed > text->size()) {
            if (inserted && !inserted->isEmpty() && write->type == &Note::recordType() && *name == u"content") {
                debugLog(QStringLiteral("STORE journal des écritures : texte de note modifié sans son texte d'origine, "
                                        "ce qui y a été tapé est gardé dans une nouvelle note"),
                         logTag);
                entry->writes.push_back(keptApart(*write, *inserted));
            } else {
                debugLog(QStringLiteral("STORE journal des écritures : texte modifié sans son texte d'origine, laissé "
                                        "de côté"),
                         logTag);
            }
            continue;
        }
        write->columns.push_back(size_t(column));
        write->values.push_back(text->left(offset) + *inserted + text->mid(offset + removed));
    }
    return {};
}

} // namespace tirn
