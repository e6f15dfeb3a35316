/*
 * Tracks objects read from or bound for SQLite store files, and finds edits by comparing
 * re-encoded fields with a snapshot. A fetch runs SQL, maps rows to the registered object for
 * their type and primary key, then filters again in memory so that pending edits and inserts
 * count. A save goes store by store: collect the differences, write external blobs to files,
 * change the rows in one transaction, and after the commit update the registry and delete replaced
 * files. The registry and the insert and delete lists carry this state between calls.
 */
#include "model/ModelContext.h"

#include "core/DebugLog.h"
#include "core/SqliteDatabase.h"
#include "model/ModelContainer.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QUuid>
#include <set>

namespace tirn {

namespace {

// The identity a sync pass needs to name a change, read before a deleted row is gone.
SqlValue recordIDOf(const PersistentModel& object)
{
    const RecordType& type = object.modelType();
    const int index = type.columnIndex(QStringLiteral("id"));
    // A type without an "id" column gives a default SqlValue, so its changes are still reported,
    // just without an identity.
    return index >= 0 ? type.columns()[static_cast<size_t>(index)].read(object) : SqlValue();
}

std::function<void(int)>& rowWrittenHook()
{
    static std::function<void(int)> hook;
    return hook;
}

// Q_ASSERT compiles to nothing in release builds, so there the caller alone is responsible for
// using the container's thread.
void assertOwnerThread(const ModelContainer& container)
{
    Q_ASSERT(QThread::currentThread() == container.thread());
}

bool isExternal(const RecordColumn& c) { return hasOption(c.options, ColumnOption::externalStorage); }

// External blobs are named by the store itself with a UUID; any other name in a row is
// not trusted to build a path.
std::optional<QString> externalFilePath(const QString& dir, const SqlValue& stored)
{
    const auto* name = std::get_if<QString>(&stored);
    // saveStore writes these names without braces and in upper case, a form QUuid::fromString
    // accepts. The null UUID is refused along with text that does not parse.
    if (!name || !AppPaths::isBareFileName(*name) || QUuid::fromString(*name).isNull())
        return std::nullopt;
    return QDir(dir).filePath(*name);
}

} // namespace

namespace model_context_testing {
void setRowWrittenHook(std::function<void(int)> hook) { rowWrittenHook() = std::move(hook); }
}

ModelContext::ModelContext(ModelContainer& container) : m_container(container) {}

// Objects can outlive the context through shared pointers, so their back pointers are cleared.
// Pending deletes need no loop of their own, because they stay in m_registered until a save
// commits. Saved objects keep their m_rowID, which makes a later insert elsewhere refuse them.
ModelContext::~ModelContext()
{
    for (auto& [type, entries] : m_registered) {
        for (auto& [pk, entry] : entries)
            entry.object->m_context = nullptr;
    }
    for (auto& object : m_inserted)
        object->m_context = nullptr;
}

void ModelContext::insert(const std::shared_ptr<PersistentModel>& object)
{
    assertOwnerThread(m_container);
    if (!object || object->m_deleted || object->m_context == this)
        return;
    if (object->m_context || object->m_rowID != 0) {
        // Another context's object, or a saved row whose context is gone: inserting it
        // would write the row a second time.
        debugLog(QStringLiteral("STORE insert ignoré : l'objet %1 appartient déjà à un autre contexte")
                     .arg(object->modelType().name()), QStringLiteral("FLOW"));
        return;
    }
    object->m_context = this;
    m_inserted.push_back(object);
}

void ModelContext::remove(const std::shared_ptr<PersistentModel>& object)
{
    assertOwnerThread(m_container);
    if (!object || object->m_context != this || object->m_deleted)
        return;
    object->m_deleted = true;
    // Row ID 0 marks an object that was never saved, so there is no row to delete and dropping it
    // from m_inserted is enough. Its m_deleted flag stays set, which keeps insert from taking it
    // again.
    if (object->m_rowID == 0) {
        m_inserted.erase(std::remove(m_inserted.begin(), m_inserted.end(), object), m_inserted.end());
        object->m_context = nullptr;
        return;
    }
    // The entry stays in m_registered: rollback can then revive the object, and saveStore still
    // finds the blob names in its stored row.
    m_deleted.push_back(object);
}

// There are no dirty flags: the whole object is encoded again and compared. A field set to a new
// value and then back counts as unchanged, and external blobs are compared by their bytes, so the
// cost grows with their size.
bool ModelContext::isChanged(const Entry& entry) const
{
    return entry.object->modelType().encode(*entry.object) != entry.snapshot;
}

// Repeats the SQL conditions on the values in memory, so both must agree. All conditions have to
// hold, and an empty list matches everything.
bool ModelContext::matches(const RecordType& type, const PersistentModel& object, const std::vector<ColumnMatch>& where) const
{
    for (const auto& m : where) {
        const int index = type.columnIndex(m.column);
        if (index < 0)
            return false;
        const SqlValue value = type.columns()[static_cast<size_t>(index)].read(object);
        switch (m.op) {
        case ColumnMatch::Op::equal:
            // A null field does not equal anything, not even a null m.value, just as "= ?" behaves
            // in SQL.
            if (isNull(value) || value != m.value)
                return false;
            break;
        case ColumnMatch::Op::isNull:
            if (!isNull(value))
                return false;
            break;
        case ColumnMatch::Op::isNotNull:
            if (isNull(value))
                return false;
            break;
        }
    }
    return true;
}

// Works on its own copy of the row and swaps file names for file contents. The caller's row keeps
// the names, which are needed later to find the files.
std::vector<SqlValue> ModelContext::loadExternal(const RecordType& type, int storeIndex, std::vector<SqlValue> storedRow) const
{
    const QString dir = ModelContainer::externalDataDir(m_container.configuration(storeIndex).filePath);
    for (size_t i = 0; i < type.columns().size() && i < storedRow.size(); ++i) {
        if (!isExternal(type.columns()[i]) || isNull(storedRow[i]))
            continue;
        const auto path = externalFilePath(dir, storedRow[i]);
        QFile file(path.value_or(QString()));
        if (!path || !file.open(QIODevice::ReadOnly)) {
            debugLog(QStringLiteral("STORE %1.%2 : données externes introuvables").arg(type.name(), type.columns()[i].name),
                     QStringLiteral("FLOW"));
            // The field reads as null, and adoptRow takes its snapshot after this, so the gap does
            // not look like an edit and a later save leaves the stored name alone.
            storedRow[i] = std::monostate{};
            continue;
        }
        storedRow[i] = file.readAll();
    }
    return storedRow;
}

// The snapshot is encoded back from the object instead of copied from the row. Anything decoding
// normalizes, and blobs loaded from files, would otherwise show up as changes at once.
void ModelContext::adoptRow(Entry& entry, const RecordType& type, int storeIndex, const std::vector<SqlValue>& storedRow)
{
    type.decode(*entry.object, loadExternal(type, storeIndex, storedRow));
    entry.snapshot = type.encode(*entry.object);
    entry.storedRow = storedRow;
}

// Returns stored objects in primary key order, followed by pending inserts in insertion order. The
// template fetch relies on this as the base order for its stable sort, offset and limit.
Expected<ModelContext::Candidates, StoreError> ModelContext::fetchModels(const RecordType& type, const std::vector<ColumnMatch>& where)
{
    assertOwnerThread(m_container);
    const int storeIndex = m_container.storeIndex(type);
    if (storeIndex < 0)
        return unexpected(StoreError{StoreError::Code::unknownRecordType, 0, type.name()});

    // The primary key is selected first and the columns follow in type order, so once the key is
    // split off, stored[i] belongs to type.columns()[i].
    QStringList selected{SqliteDatabase::quoted(RecordType::primaryKeyColumn())};
    for (const auto& c : type.columns())
        selected << SqliteDatabase::quoted(c.name);
    QStringList conditions;
    std::vector<SqlValue> values;
    for (const auto& m : where) {
        const int index = type.columnIndex(m.column);
        // For an external column the row holds a file name, so comparing it with blob bytes in SQL
        // could not work. Null tests are allowed, because a null blob is stored as NULL. Refusing
        // unknown columns here also makes the index casts further down valid.
        if (index < 0 || (m.op == ColumnMatch::Op::equal && isExternal(type.columns()[static_cast<size_t>(index)])))
            return unexpected(StoreError{StoreError::Code::readFailed, 0, type.name() + QLatin1Char('.') + m.column});
        const QString column = SqliteDatabase::quoted(m.column);
        switch (m.op) {
        case ColumnMatch::Op::equal:
            conditions << column + QStringLiteral(" = ?");
            values.push_back(m.value);
            break;
        case ColumnMatch::Op::isNull: conditions << column + QStringLiteral(" IS NULL"); break;
        case ColumnMatch::Op::isNotNull: conditions << column + QStringLiteral(" IS NOT NULL"); break;
        }
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(selected.join(QStringLiteral(", ")), SqliteDatabase::quoted(type.name()));
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY ") + SqliteDatabase::quoted(RecordType::primaryKeyColumn());

    auto rows = m_container.database(storeIndex).query(sql, values);
    if (!rows)
        return unexpected(rows.error());

    // The registry is keyed by the address of the RecordType, so a type must always be described
    // by the same instance.
    auto& entries = m_registered[&type];
    const QString storePath = m_container.configuration(storeIndex).filePath;
    std::map<qint64, std::shared_ptr<PersistentModel>> ordered;
    for (auto& row : *rows) {
        if (row.empty() || !std::holds_alternative<qint64>(row.front()))
            continue;
        const qint64 pk = std::get<qint64>(row.front());
        std::vector<SqlValue> stored(std::make_move_iterator(row.begin() + 1), std::make_move_iterator(row.end()));
        auto it = entries.find(pk);
        // First sight of this row in the context: the object is created, bound to its row and
        // registered, so that later fetches return the same instance.
        if (it == entries.end()) {
            Entry entry{type.makeEmpty(), {}, {}};
            entry.object->m_context = this;
            entry.object->m_storePath = storePath;
            entry.object->m_rowID = pk;
            adoptRow(entry, type, storeIndex, stored);
            it = entries.emplace(pk, std::move(entry)).first;
        } else if (stored != it->second.storedRow && !isChanged(it->second)) {
            // Another container saved this row; an object without local changes follows it.
            adoptRow(it->second, type, storeIndex, stored);
        }
        if (!it->second.object->m_deleted)
            ordered.emplace(pk, it->second.object);
    }
    if (!where.empty()) {
        // Objects changed here may match now although their stored row does not; only a
        // change to a filtered column can make that difference.
        std::vector<size_t> filtered;
        for (const auto& m : where)
            filtered.push_back(static_cast<size_t>(type.columnIndex(m.column)));
        // With a filter on flag = 1, an object stored with 0 but set to 1 here is missed by the
        // query and added by this loop. The opposite case, stored 1 and now 0, comes back from the
        // query and is dropped by matches below.
        for (auto& [pk, entry] : entries) {
            if (ordered.count(pk) || entry.object->m_deleted)
                continue;
            const bool changed = std::any_of(filtered.begin(), filtered.end(), [&](size_t i) {
                return i >= entry.snapshot.size() || type.columns()[i].read(*entry.object) != entry.snapshot[i];
            });
            if (changed)
                ordered.emplace(pk, entry.object);
        }
    }

    Candidates result;
    result.reserve(ordered.size());
    for (auto& [pk, object] : ordered) {
        if (matches(type, *object, where))
            result.push_back(object);
    }
    // Pending inserts have no row yet, so the query cannot return them.
    for (const auto& object : m_inserted) {
        if (&object->modelType() == &type && matches(type, *object, where))
            result.push_back(object);
    }
    return result;
}

bool ModelContext::hasChanges() const
{
    // The cheap checks come first, since the loop below has to encode registered objects until it
    // meets a changed one.
    if (!m_inserted.empty() || !m_deleted.empty())
        return true;
    for (const auto& [type, entries] : m_registered) {
        for (const auto& [pk, entry] : entries) {
            if (!entry.object->m_deleted && isChanged(entry))
                return true;
        }
    }
    return false;
}

// Released inserts have no context and no row ID, so they can be inserted again.
void ModelContext::rollback()
{
    assertOwnerThread(m_container);
    for (auto& object : m_inserted)
        object->m_context = nullptr;
    m_inserted.clear();
    for (auto& object : m_deleted)
        object->m_deleted = false;
    m_deleted.clear();
    for (auto& [type, entries] : m_registered) {
        for (auto& [pk, entry] : entries) {
            // The snapshot holds blob contents rather than file names, so restoring an object
            // reads no files.
            if (isChanged(entry))
                type->decode(*entry.object, entry.snapshot);
        }
    }
}

Expected<void, StoreError> ModelContext::save()
{
    assertOwnerThread(m_container);
    // Checked before the first store is touched, so an insert of an unknown type refuses the whole
    // save instead of leaving some stores written.
    for (const auto& object : m_inserted) {
        if (m_container.storeIndex(object->modelType()) < 0)
            return unexpected(StoreError{StoreError::Code::unknownRecordType, 0, object->modelType().name()});
    }
    QStringList changedTypes;
    std::optional<StoreError> failure;
    for (size_t i = 0; i < m_container.configurations().size(); ++i) {
        // Each store has its own transaction. If the second of three fails, the first stays
        // committed and the third is not tried; a later save finds only the remaining changes.
        if (auto r = saveStore(static_cast<int>(i), changedTypes); !r) {
            failure = r.error();
            break;
        }
    }
    // Runs before the failure is returned, because stores committed earlier in this call did
    // change and observers must hear of it. saveStore adds a name per row, hence the removal of
    // duplicates.
    if (!changedTypes.isEmpty()) {
        changedTypes.removeDuplicates();
        changedTypes.sort();
        m_container.announceSave(changedTypes);
    }
    if (failure)
        return unexpected(*failure);
    return {};
}

// Collects the work, writes blob files, runs the transaction, then updates the context. The lists
// and the registry stay untouched until the commit succeeds, so after a failure the same changes
// are still pending and can be saved again.
Expected<void, StoreError> ModelContext::saveStore(int storeIndex, QStringList& changedTypes)
{
    const StoreConfiguration& config = m_container.configuration(storeIndex);
    SqliteDatabase& db = m_container.database(storeIndex);
    const QString externalDir = ModelContainer::externalDataDir(config.filePath);

    // Keeps two views of a row: current becomes the new snapshot and holds blob bytes, while
    // storedRow is what gets bound in SQL and holds file names. The entry pointer remains valid
    // because std::map does not move its nodes.
    struct Write {
        std::shared_ptr<PersistentModel> object;
        Entry* entry = nullptr;              // null for inserts
        std::vector<SqlValue> current;       // the fields now
        std::vector<SqlValue> storedRow;     // the row as it will be stored
        std::vector<size_t> columns;         // written columns
        qint64 rowID = 0;
        bool vanished = false;
    };
    std::vector<Write> inserts, updates;
    std::vector<std::shared_ptr<PersistentModel>> deletes;

    for (const auto& object : m_inserted) {
        if (m_container.storeIndex(object->modelType()) != storeIndex)
            continue;
        Write w{object, nullptr, object->modelType().encode(*object), {}, {}, 0, false};
        w.storedRow = w.current;
        for (size_t i = 0; i < w.current.size(); ++i)
            w.columns.push_back(i);
        inserts.push_back(std::move(w));
    }
    for (const auto& object : m_deleted) {
        if (m_container.storeIndex(object->modelType()) == storeIndex)
            deletes.push_back(object);
    }
    for (const RecordType* type : config.types) {
        auto found = m_registered.find(type);
        if (found == m_registered.end())
            continue;
        for (auto& [pk, entry] : found->second) {
            if (entry.object->m_deleted)
                continue;
            std::vector<SqlValue> current = type->encode(*entry.object);
            if (current == entry.snapshot)
                continue;
            Write w{entry.object, &entry, std::move(current), entry.storedRow, {}, pk, false};
            for (size_t i = 0; i < w.current.size(); ++i) {
                // Just the fields that differ from the snapshot are written. With a snapshot of
                // (a, b, c) and current fields of (a, x, c), columns is {1}, so what another
                // container wrote to the other two survives.
                if (i >= entry.snapshot.size() || w.current[i] != entry.snapshot[i]) {
                    w.columns.push_back(i);
                    w.storedRow[i] = w.current[i];
                }
            }
            updates.push_back(std::move(w));
        }
    }
    // Without work there is no transaction, no journal entry and no type name to announce.
    if (inserts.empty() && updates.empty() && deletes.empty())
        return {};

    // Blobs go to their files before the transaction; a row only ever names a complete file.
    QStringList newFiles, obsoleteFiles;
    auto discardNewFiles = [&newFiles] {
        for (const QString& f : newFiles)
            QFile::remove(f);
    };
    auto writeExternal = [&](Write& w) -> Expected<void, StoreError> {
        const RecordType& type = w.object->modelType();
        for (size_t i : w.columns) {
            if (!isExternal(type.columns()[i]))
                continue;
            if (w.entry) {
                // Noted before the null test below, so clearing a blob retires its old file as
                // well. The file is deleted after the commit, as a rollback leaves the row still
                // naming it.
                if (auto old = externalFilePath(externalDir, w.entry->storedRow[i]))
                    obsoleteFiles << *old;
            }
            if (isNull(w.current[i]))
                continue;
            if (!AppPaths::ensureDir(externalDir, true))
                return unexpected(StoreError{StoreError::Code::fileFailed, 0, QFileInfo(externalDir).fileName()});
            const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            const QString path = QDir(externalDir).filePath(name);
            // QSaveFile writes to a temporary file and renames it on commit, so an interrupted
            // write does not leave a partial blob under the final name.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(std::get<QByteArray>(w.current[i])) < 0 || !file.commit())
                return unexpected(StoreError{StoreError::Code::fileFailed, 0, file.errorString()});
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            newFiles << path;
            // The row gets the name while w.current keeps the bytes, which later become the
            // snapshot.
            w.storedRow[i] = name;
        }
        return {};
    };
    for (auto* group : {&inserts, &updates}) {
        for (auto& w : *group) {
            if (auto r = writeExternal(w); !r) {
                // Removes the files already written for earlier rows too. No transaction is open
                // yet, so this path does not go through fail.
                discardNewFiles();
                return unexpected(r.error());
            }
        }
    }

    StoreChangeSet changeSet;
    // Common exit once the transaction has been attempted. No committed row names the new files,
    // so they can go; a retry writes them again under fresh UUIDs. The code becomes saveFailed
    // while the rest of the error is kept.
    auto fail = [&](StoreError e) {
        db.rollback();
        discardNewFiles();
        e.code = StoreError::Code::saveFailed;
        debugLog(QStringLiteral("STORE échec de l'enregistrement dans %1 : %2")
                     .arg(QFileInfo(config.filePath).fileName(), e.message), QStringLiteral("FLOW"));
        return unexpected(e);
    };
    if (auto r = db.begin(); !r)
        return fail(r.error());
    int written = 0;
    // The count runs on across the three loops: one delete and two inserts report 1, 2 and 3.
    auto rowWritten = [&written] {
        ++written;
        if (rowWrittenHook())
            rowWrittenHook()(written);
    };
    const QString pk = SqliteDatabase::quoted(RecordType::primaryKeyColumn());

    // Matching no row is not an error for DELETE, so a row already removed through another
    // container does not stop the save.
    for (const auto& object : deletes) {
        const RecordType& type = object->modelType();
        if (auto r = db.execute(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(SqliteDatabase::quoted(type.name()), pk),
                                {SqlValue(object->m_rowID)}); !r)
            return fail(r.error());
        changeSet.changes.push_back({StoreChangeSet::Change::Kind::deleted, &type, object->m_rowID, {}, recordIDOf(*object)});
        rowWritten();
    }
    for (auto& w : updates) {
        const RecordType& type = w.object->modelType();
        QStringList assignments;
        std::vector<SqlValue> values;
        std::vector<QString> names;
        for (size_t i : w.columns) {
            assignments << SqliteDatabase::quoted(type.columns()[i].name) + QStringLiteral(" = ?");
            values.push_back(w.storedRow[i]);
            names.push_back(type.columns()[i].name);
        }
        // The row ID is bound last because its placeholder, in the WHERE clause, comes after the
        // assignments.
        values.push_back(w.rowID);
        if (auto r = db.execute(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                                    .arg(SqliteDatabase::quoted(type.name()), assignments.join(QStringLiteral(", ")), pk),
                                values); !r)
            return fail(r.error());
        // The row was deleted through another container: it stays deleted.
        w.vanished = db.changes() == 0;
        if (!w.vanished)
            changeSet.changes.push_back({StoreChangeSet::Change::Kind::updated, &type, w.rowID, std::move(names), recordIDOf(*w.object)});
        rowWritten();
    }
    for (auto& w : inserts) {
        const RecordType& type = w.object->modelType();
        QStringList columns, marks;
        std::vector<QString> names;
        for (const auto& c : type.columns()) {
            columns << SqliteDatabase::quoted(c.name);
            marks << QStringLiteral("?");
            names.push_back(c.name);
        }
        if (auto r = db.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                    .arg(SqliteDatabase::quoted(type.name()), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                                w.storedRow); !r)
            return fail(r.error());
        // The primary key is not among the inserted columns, so SQLite assigns it. It has to be
        // fetched before the next insert replaces it.
        w.rowID = db.lastInsertRowId();
        changeSet.changes.push_back({StoreChangeSet::Change::Kind::inserted, &type, w.rowID, std::move(names), recordIDOf(*w.object)});
        rowWritten();
    }
    // The journal writes through the same connection before the commit, so rows and journal
    // entries succeed or fail together.
    if (config.journal && !changeSet.changes.empty()) {
        if (auto r = config.journal->record(db, changeSet); !r)
            return fail(r.error());
    }
    if (auto r = db.commit(); !r)
        return fail(r.error());

    // Committed: the context now mirrors the file.
    for (const auto& object : deletes) {
        const RecordType& type = object->modelType();
        auto& entries = m_registered[&type];
        if (auto it = entries.find(object->m_rowID); it != entries.end()) {
            for (size_t i = 0; i < type.columns().size(); ++i) {
                if (isExternal(type.columns()[i]))
                    if (auto old = externalFilePath(externalDir, it->second.storedRow[i]))
                        obsoleteFiles << *old;
            }
            entries.erase(it);
        }
        object->m_context = nullptr;
        changedTypes << type.name();
    }
    // Removes this store's objects only; those of other stores wait for their own saveStore call.
    m_deleted.erase(std::remove_if(m_deleted.begin(), m_deleted.end(),
                                   [&](const auto& o) { return m_container.storeIndex(o->modelType()) == storeIndex; }),
                    m_deleted.end());
    for (auto& w : updates) {
        const RecordType& type = w.object->modelType();
        // The object is treated like a deleted one and leaves the registry. Erasing its node does
        // not disturb the entry pointers of the other updates.
        if (w.vanished) {
            w.object->m_deleted = true;
            w.object->m_context = nullptr;
            m_registered[&type].erase(w.rowID);
            continue;
        }
        w.entry->snapshot = std::move(w.current);
        w.entry->storedRow = std::move(w.storedRow);
        changedTypes << type.name();
    }
    for (auto& w : inserts) {
        const RecordType& type = w.object->modelType();
        // With a row ID and a registry entry, later edits to the object are found by the snapshot
        // comparison and saved as updates.
        w.object->m_rowID = w.rowID;
        w.object->m_storePath = config.filePath;
        m_registered[&type].emplace(w.rowID, Entry{w.object, std::move(w.current), std::move(w.storedRow)});
        changedTypes << type.name();
    }
    m_inserted.erase(std::remove_if(m_inserted.begin(), m_inserted.end(),
                                    [&](const auto& o) { return m_container.storeIndex(o->modelType()) == storeIndex; }),
                     m_inserted.end());
    // Safe to delete at this point because the committed rows no longer name these files.
    for (const QString& f : obsoleteFiles)
        QFile::remove(f);
    return {};
}

} // namespace tirn
