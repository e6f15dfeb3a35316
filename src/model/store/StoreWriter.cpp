#include "model/store/StoreWriter.h"

#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "base/ProcessLog.h"
#include "base/RandomUuid.h"
#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
#include "model/store/DeferredSearchText.h"
#include "model/store/ModelContainer.h"
#include "model/store/SearchText.h"
#include "model/store/TextParts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QUuid>

#include <thread>

namespace tirn {

namespace {

thread_local std::chrono::milliseconds t_saveHold{0};

std::function<void(int)>& rowWrittenHook()
{
    // Never destroyed: a save may come as late as the process's own end.
    static auto* const hook = new std::function<void(int)>();
    return *hook;
}

QString q(const QString& identifier)
{
    return SqliteDatabase::quoted(identifier);
}

// The identity a sync pass needs to name a change, read before a deleted row is gone.
SqlValue recordIDOf(const PersistentModel& object)
{
    const RecordType& type = object.modelType();
    const int index = type.columnIndex(QStringLiteral("id"));
    return index >= 0 ? type.columns()[static_cast<size_t>(index)].read(object) : SqlValue();
}

// The folded copy a searchable column keeps beside it.
SqlValue foldedValue(const SqlValue& value)
{
    const auto* text = std::get_if<QString>(&value);
    return text ? SqlValue(SearchText::folded(*text)) : SqlValue();
}

// Every stored column of a type: the declared ones, the folded copies, the derived values.
// One statement that inserts `rows` rows of the type.
QString insertStatement(const RecordType& type, int rows)
{
    QStringList columns, marks;
    for (const RecordColumn& c : type.columns()) {
        columns << q(c.name);
        marks << QStringLiteral("?");
    }
    for (const RecordColumn& c : type.columns()) {
        if (!hasOption(c.options, ColumnOption::searchable))
            continue;
        columns << q(RecordType::foldedColumn(c.name));
        marks << QStringLiteral("?");
    }
    for (const auto& d : type.derivedColumns()) {
        columns << q(RecordType::derivedColumn(d));
        marks << QStringLiteral("?");
    }
    const QString row = QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    QStringList all;
    for (int i = 0; i < rows; ++i)
        all << row;
    return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
        .arg(q(type.name()), columns.join(QStringLiteral(", ")), all.join(QStringLiteral(", ")));
}

} // namespace

void StoreWriter::setRowWrittenHook(std::function<void(int)> hook)
{
    rowWrittenHook() = std::move(hook);
}

StoreWriter::StoreWriter(const StoreConfiguration& config, SqliteDatabase& db)
    : m_config(config), m_db(db), m_externalDir(ModelContainer::externalDataDir(config.filePath))
{
}

void StoreWriter::holdSavesOfThisThread(std::chrono::milliseconds hold)
{
    t_saveHold = hold;
}

void StoreWriter::rowWritten()
{
    ++m_written;
    if (m_written == 1 && t_saveHold.count() > 0)
        std::this_thread::sleep_for(t_saveHold);
    if (rowWrittenHook())
        rowWrittenHook()(m_written);
}

Expected<void, StoreError> StoreWriter::writeExternal(Write& w, bool replacing, QStringList& obsoleteFiles)
{
    const RecordType& type = w.object->modelType();
    for (size_t i : w.columns) {
        if (!hasOption(type.columns()[i].options, ColumnOption::externalStorage))
            continue;
        if (replacing) {
            if (auto old = ModelContainer::externalFilePath(m_externalDir, w.storedRow[i]))
                obsoleteFiles << *old;
        }
        w.storedRow[i] = w.current[i];
        if (isNull(w.current[i]))
            continue;
        if (!AppPaths::ensureDir(m_externalDir, true))
            return unexpected(StoreError{StoreError::Code::fileFailed, 0, QFileInfo(m_externalDir).fileName()});
        const QString name = RandomUuid::make().toString(QUuid::WithoutBraces).toUpper();
        const QString path = QDir(m_externalDir).filePath(name);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(std::get<QByteArray>(w.current[i])) < 0 || !file.commit())
            return unexpected(StoreError{StoreError::Code::fileFailed, 0, file.errorString()});
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_newFiles << path;
        w.storedRow[i] = name;
    }
    return {};
}

Expected<void, StoreError> StoreWriter::deleteRows(const Batch& batch, StoreChangeSet& changes,
                                                   QStringList& obsoleteFiles)
{
    const QString pk = q(RecordType::primaryKeyColumn());
    for (const auto& object : batch.deletes) {
        const RecordType& type = object->modelType();
        const qint64 rowID = object->persistentModelID().rowID;
        if (auto r =
                m_db.execute(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(q(type.name()), pk), {SqlValue(rowID)});
            !r)
            return r;
        changes.changes.push_back({StoreChangeSet::Change::Kind::deleted, &type, rowID, {}, recordIDOf(*object)});
        rowWritten();
    }
    for (const auto& [type, rows] : batch.deletedRows) {
        QStringList numbers;
        for (const qint64 row : rows)
            numbers << QString::number(row);
        // The statement hands back what the journal needs (the row's `id`) and the files
        // the row's external columns name, removed once the save has committed.
        QStringList returned{pk};
        const int idColumn = type->columnIndex(QStringLiteral("id"));
        returned << (idColumn >= 0 ? q(QStringLiteral("id")) : QStringLiteral("NULL"));
        std::vector<size_t> external;
        for (size_t i = 0; i < type->columns().size(); ++i)
            if (hasOption(type->columns()[i].options, ColumnOption::externalStorage)) {
                external.push_back(i);
                returned << q(type->columns()[i].name);
            }
        auto gone =
            m_db.query(QStringLiteral("DELETE FROM %1 WHERE %2 IN (SELECT value FROM json_each(?)) RETURNING %3")
                           .arg(q(type->name()), pk, returned.join(QStringLiteral(", "))),
                       {SqlValue(QLatin1Char('[') + numbers.join(QLatin1Char(',')) + QLatin1Char(']'))});
        if (!gone)
            return unexpected(gone.error());
        for (const auto& row : *gone) {
            const auto* rowID = row.empty() ? nullptr : std::get_if<qint64>(&row[0]);
            changes.changes.push_back({StoreChangeSet::Change::Kind::deleted,
                                       type,
                                       rowID ? *rowID : 0,
                                       {},
                                       row.size() > 1 ? row[1] : SqlValue()});
            for (size_t k = 0; k < external.size() && 2 + k < row.size(); ++k)
                if (auto file = ModelContainer::externalFilePath(m_externalDir, row[2 + k]))
                    obsoleteFiles << *file;
            rowWritten();
        }
    }
    return {};
}

Expected<void, StoreError> StoreWriter::updateRows(Batch& batch, StoreChangeSet& changes)
{
    for (auto& w : batch.updates) {
        const RecordType& type = w.object->modelType();
        QStringList assignments;
        std::vector<SqlValue> values;
        std::vector<QString> names;
        QStringList deferred;
        std::vector<size_t> inParts;
        for (size_t i : w.columns) {
            const RecordColumn& c = type.columns()[i];
            assignments << q(c.name) + QStringLiteral(" = ?");
            names.push_back(c.name);
            if (!hasOption(c.options, ColumnOption::searchable)) {
                values.push_back(w.storedRow[i]);
                continue;
            }
            // A long text goes to its parts, its row keeping a marker and no search copy.
            if (TextParts::keptInParts(w.current[i])) {
                values.push_back(TextParts::newMarker());
                assignments << q(RecordType::foldedColumn(c.name)) + QStringLiteral(" = ''");
                inParts.push_back(i);
                continue;
            }
            values.push_back(w.storedRow[i]);
            // A long text keeps its former search copy until saves pause.
            if (DeferredSearchText::defers(w.current[i])) {
                deferred << c.name;
                continue;
            }
            assignments << q(RecordType::foldedColumn(c.name)) + QStringLiteral(" = ?");
            values.push_back(foldedValue(w.current[i]));
        }
        // Whatever changed, the derived values follow the object as it now is.
        for (const auto& d : type.derivedColumns()) {
            assignments << q(RecordType::derivedColumn(d)) + QStringLiteral(" = ?");
            values.push_back(d.compute(*w.object));
        }
        values.push_back(w.rowID);
        if (auto r = m_db.execute(
                QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                    .arg(q(type.name()), assignments.join(QStringLiteral(", ")), q(RecordType::primaryKeyColumn())),
                values);
            !r)
            return r;
        // The row was deleted through another container: it stays deleted.
        w.vanished = m_db.changes() == 0;
        if (!w.vanished)
            changes.changes.push_back(
                {StoreChangeSet::Change::Kind::updated, &type, w.rowID, std::move(names), recordIDOf(*w.object)});
        for (size_t i : inParts) {
            if (w.vanished)
                break;
            if (auto r = TextParts::write(m_db, type, type.columns()[i].name, w.rowID, std::get<QString>(w.current[i]));
                !r)
                return r;
        }
        for (const QString& column : deferred) {
            if (w.vanished)
                break;
            if (auto r = DeferredSearchText::note(m_db, type, column, w.rowID); !r)
                return r;
            m_deferredSearchText = true;
        }
        rowWritten();
    }
    return {};
}

Expected<void, StoreError> StoreWriter::insertRows(Batch& batch, StoreChangeSet& changes)
{
    // Consecutive rows of one type go in one statement: a search index flushes what it
    // gathered at the end of every statement that writes it, so a row per statement would
    // leave it a segment per row to merge, which makes a large save many times slower.
    constexpr size_t maxValuesPerStatement = 30000; // below SQLite's bound-value limit
    constexpr size_t maxRowsPerStatement = 1000;
    QHash<QPair<const RecordType*, int>, QString> statements;
    for (size_t first = 0; first < batch.inserts.size();) {
        const RecordType& type = batch.inserts[first].object->modelType();
        std::vector<SqlValue> values;
        size_t rowValues = 0;
        size_t end = first;
        for (; end < batch.inserts.size() && &batch.inserts[end].object->modelType() == &type; ++end) {
            if (end - first >= maxRowsPerStatement || (rowValues && values.size() + rowValues > maxValuesPerStatement))
                break;
            auto& w = batch.inserts[end];
            const size_t before = values.size();
            values.insert(values.end(), w.storedRow.begin(), w.storedRow.end());
            for (size_t i = 0; i < type.columns().size(); ++i) {
                if (!hasOption(type.columns()[i].options, ColumnOption::searchable))
                    continue;
                if (TextParts::keptInParts(w.current[i])) {
                    values[before + i] = TextParts::newMarker();
                    values.push_back(QString());
                } else {
                    values.push_back(foldedValue(w.current[i]));
                }
            }
            for (const auto& d : type.derivedColumns())
                values.push_back(d.compute(*w.object));
            rowValues = values.size() - before;
        }
        const int rows = int(end - first);
        const auto key = qMakePair(&type, rows);
        auto statement = statements.find(key);
        if (statement == statements.end())
            statement = statements.insert(key, insertStatement(type, rows));
        if (auto r = m_db.execute(*statement, values); !r)
            return r;
        // The table's AUTOINCREMENT key gives the rows of one statement consecutive numbers,
        // in the order of its VALUES, and no other statement runs in between.
        if (m_db.changes() != rows)
            return unexpected(StoreError{StoreError::Code::saveFailed, 0,
                                         QStringLiteral("insert wrote an unexpected number of rows")});
        const qint64 last = m_db.lastInsertRowId();
        for (size_t i = first; i < end; ++i) {
            auto& w = batch.inserts[i];
            w.rowID = last - qint64(end - 1 - i);
            std::vector<QString> names;
            for (const RecordColumn& c : type.columns())
                names.push_back(c.name);
            for (size_t c = 0; c < type.columns().size(); ++c) {
                if (!hasOption(type.columns()[c].options, ColumnOption::searchable)
                    || !TextParts::keptInParts(w.current[c]))
                    continue;
                if (auto r =
                        TextParts::write(m_db, type, type.columns()[c].name, w.rowID, std::get<QString>(w.current[c]));
                    !r)
                    return r;
            }
            changes.changes.push_back(
                {StoreChangeSet::Change::Kind::inserted, &type, w.rowID, std::move(names), recordIDOf(*w.object)});
            rowWritten();
        }
        first = end;
    }
    return {};
}

Expected<void, StoreError> StoreWriter::write(Batch& batch, QStringList& obsoleteFiles)
{
    auto discardNewFiles = [this] {
        for (const QString& f : m_newFiles)
            QFile::remove(f);
        m_newFiles.clear();
    };
    // Blobs go to their files before the transaction; a row only ever names a complete file.
    QStringList replaced;
    for (auto* group : {&batch.inserts, &batch.updates}) {
        for (auto& w : *group) {
            if (auto r = writeExternal(w, group == &batch.updates, replaced); !r) {
                discardNewFiles();
                return r;
            }
        }
    }

    auto fail = [&](StoreError e) {
        m_db.rollback();
        discardNewFiles();
        e.code = StoreError::Code::saveFailed;
        debugLog(QStringLiteral("STORE échec de l'enregistrement dans %1 : %2")
                     .arg(QFileInfo(m_config.filePath).fileName(), e.message),
                 QStringLiteral("FLOW"));
        ProcessLog::write(ProcessLog::storeSubsystem, QStringLiteral("save"), ProcessLog::Level::error,
                          QStringLiteral("save of %1 failed (SQLite %2): %3")
                              .arg(QFileInfo(m_config.filePath).fileName())
                              .arg(e.sqliteCode)
                              .arg(e.message));
        return unexpected(e);
    };
    if (auto r = m_db.begin(); !r)
        return fail(r.error());
    StoreChangeSet changeSet;
    changeSet.savedAtMs = m_savedAtMs;
    if (auto r = deleteRows(batch, changeSet, replaced); !r)
        return fail(r.error());
    if (auto r = updateRows(batch, changeSet); !r)
        return fail(r.error());
    if (auto r = insertRows(batch, changeSet); !r)
        return fail(r.error());
    if (m_config.journal && !changeSet.changes.empty()) {
        if (auto r = m_config.journal->record(m_db, changeSet); !r)
            return fail(r.error());
    }
    if (auto r = m_db.commit(); !r)
        return fail(r.error());
    m_newFiles.clear();
    obsoleteFiles += replaced;
    return {};
}

} // namespace tirn
