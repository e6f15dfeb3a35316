#include "model/journal/UserWriteReplayRule.h"

#include "base/Clock.h"
#include "base/SqliteDatabase.h"
#include "model/DeletionTombstone.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/RecordType.h"
#include "model/SqlCodec.h"
#include "model/SyncEditable.h"
#include "model/TranscriptionMode.h"
#include "model/journal/UserWrite.h"
#include "model/store/ModelContainer.h"

#include <algorithm>
#include <atomic>

namespace tirn {

namespace {

const QString editedColumn = QStringLiteral("updatedAt");
const QString deviceColumn = QStringLiteral("lastEditedDeviceID");

std::optional<QDateTime> dateIn(const SqlValue* value)
{
    return value ? SqlCodec<QDateTime>::decode(*value) : std::nullopt;
}

// The value of the column `name` of the stored record, or of the write (none when it does not
// write it).
SqlValue storedValue(const PersistentModel& stored, const QString& name)
{
    const RecordType& type = stored.modelType();
    const int index = type.columnIndex(name);
    return index < 0 ? SqlValue() : type.columns()[size_t(index)].read(stored);
}

const SqlValue* writtenValue(const UserWrite& write, const QString& name)
{
    const int index = write.type->columnIndex(name);
    return index < 0 ? nullptr : write.valueOf(size_t(index));
}

std::atomic<UserWriteReplayRule::EditCount>& editCount()
{
    static std::atomic<UserWriteReplayRule::EditCount> count{nullptr};
    return count;
}

bool isWhole(const UserWrite& write)
{
    if (write.columns.size() != write.type->columns().size())
        return false;
    std::vector<size_t> columns = write.columns;
    std::sort(columns.begin(), columns.end());
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i] != i)
            return false;
    return true;
}

} // namespace

bool UserWriteReplayRule::removes(const UserWriteEntry& entry, const UserWrite& removal, const PersistentModel& stored)
{
    if (!weighs(*removal.type))
        return true;
    const SqlValue held = storedValue(stored, editedColumn);
    const std::optional<QDateTime> version = dateIn(&held);
    return !version || DeletionTombstone::deletes(deletedAt(entry, removal), *version);
}

QDateTime UserWriteReplayRule::deletedAt(const UserWriteEntry& entry, const UserWrite& removal)
{
    const RecordType& tombstones = DeletionTombstone::recordType();
    const int recordColumn = tombstones.columnIndex(QStringLiteral("recordID"));
    const int dateColumn = tombstones.columnIndex(QStringLiteral("deletedAt"));
    for (const UserWrite& write : entry.writes) {
        if (write.type != &tombstones || recordColumn < 0 || dateColumn < 0)
            continue;
        const SqlValue* record = write.valueOf(size_t(recordColumn));
        if (!record || *record != removal.recordID)
            continue;
        if (const std::optional<QDateTime> date = dateIn(write.valueOf(size_t(dateColumn))))
            return *date;
    }
    return QDateTime::fromMSecsSinceEpoch(entry.savedAtMs, Qt::UTC);
}

bool UserWriteReplayRule::weighs(const RecordType& type)
{
    const auto& types = DeletionTombstone::deletableTypes();
    return std::find(types.begin(), types.end(), &type) != types.end();
}

QString UserWriteReplayRule::kindLabel(const RecordType& type)
{
    if (&type == &Note::recordType())
        return QStringLiteral("note");
    if (&type == &TranscriptionMode::recordType())
        return QStringLiteral("fiche de mode");
    if (&type == &PromptPreset::recordType())
        return QStringLiteral("fiche de prompt");
    return QStringLiteral("entrée de dictionnaire");
}

std::shared_ptr<PersistentModel> UserWriteReplayRule::keptApart(const UserWrite& write)
{
    const auto textOf = [&write](const QString& column) {
        const SqlValue* value = writtenValue(write, column);
        const auto* text = value ? std::get_if<QString>(value) : nullptr;
        return text ? *text : QString();
    };
    const QString title = textOf(QStringLiteral("title"));
    auto note = std::make_shared<Note>(title.isEmpty() ? QStringLiteral("Texte récupéré")
                                                       : QStringLiteral("%1 (texte récupéré)").arg(title),
                                       textOf(QStringLiteral("content")), false);
    markEdited(*note);
    return note;
}

std::optional<QDateTime> UserWriteReplayRule::editedAt(const UserWrite& write)
{
    return dateIn(writtenValue(write, editedColumn));
}

void UserWriteReplayRule::setEditCount(EditCount count)
{
    editCount().store(count);
}

Expected<std::optional<UserWriteReplayRule::Deleted>, StoreError> UserWriteReplayRule::deletedAt(ModelContainer& writer,
                                                                                                 int storeIndex,
                                                                                                 const UserWrite& write)
{
    const RecordType& tombstones = DeletionTombstone::recordType();
    if (writer.storeIndex(tombstones) != storeIndex)
        return std::optional<Deleted>();
    auto rows = writer.database(storeIndex)
                    .query(QStringLiteral("SELECT %1, %4 FROM %2 WHERE %3 IS ? ORDER BY %1 DESC LIMIT 1")
                               .arg(SqliteDatabase::quoted(QStringLiteral("deletedAt")),
                                    SqliteDatabase::quoted(tombstones.name()),
                                    SqliteDatabase::quoted(QStringLiteral("recordID")),
                                    SqliteDatabase::quoted(QStringLiteral("writtenAt"))),
                           {write.recordID});
    if (!rows)
        return unexpected(rows.error());
    if (rows->empty() || rows->front().size() < 2)
        return std::optional<Deleted>();
    const std::optional<QDateTime> at = SqlCodec<QDateTime>::decode(rows->front()[0]);
    if (!at)
        return std::optional<Deleted>();
    return std::optional<Deleted>(Deleted{*at, SqlCodec<QDateTime>::decode(rows->front()[1])});
}

Expected<UserWriteReplayRule::Verdict, StoreError> UserWriteReplayRule::weigh(ModelContainer& writer, int storeIndex,
                                                                              const UserWrite& write,
                                                                              const PersistentModel* stored)
{
    if (!weighs(*write.type))
        return stored ? Verdict::write : Verdict::gone;
    const std::optional<QDateTime> edited = editedAt(write);
    if (stored) {
        // Whoever wrote the version the store holds: an edit is stamped after the version it was
        // made on, so only a version it never saw can be dated later.
        if (!edited)
            return Verdict::write;
        const SqlValue held = storedValue(*stored, editedColumn);
        const std::optional<QDateTime> version = dateIn(&held);
        return version && *edited < *version ? Verdict::older : Verdict::write;
    }
    auto deleted = deletedAt(writer, storeIndex, write);
    if (!deleted)
        return unexpected(deleted.error());
    std::optional<QDateTime> counted = edited;
    if (const EditCount count = editCount().load(); count && edited && *deleted) {
        const SqlValue* device = writtenValue(write, deviceColumn);
        const auto* editor = device ? std::get_if<QString>(device) : nullptr;
        counted = count(writer.database(storeIndex), *edited, editor ? *editor : QString());
    }
    const bool outlived = counted && *deleted
        && !DeletionTombstone::deletes((*deleted)->at, (*deleted)->writtenAt, *counted, Clock::now());
    if (isWhole(write))
        return outlived ? Verdict::revive : Verdict::gone;
    // Only the whole record can come back: a write of a few columns (a journal an earlier
    // version of the program left) would make a record nobody wrote. What the user typed into
    // a note is kept all the same, apart, unless a deletion made after it took it away.
    const bool deletedSince = edited && *deleted && !outlived;
    const bool typed = writtenValue(write, QStringLiteral("content")) || writtenValue(write, QStringLiteral("title"));
    return write.type == &Note::recordType() && typed && !deletedSince ? Verdict::keepApart : Verdict::gone;
}

} // namespace tirn
