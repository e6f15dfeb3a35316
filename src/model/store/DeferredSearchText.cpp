#include "model/store/DeferredSearchText.h"

#include "base/DebugLog.h"
#include "base/RunEnd.h"
#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
#include "model/store/ModelContainer.h"
#include "model/store/SearchText.h"

#include <QFileInfo>
#include <QtConcurrent>

namespace tirn {

namespace {

QString quotedName(const QString& identifier)
{
    return SqliteDatabase::quoted(identifier);
}

const RecordColumn* searchableColumn(const RecordType& type, const QString& name)
{
    const int index = type.columnIndex(name);
    if (index < 0)
        return nullptr;
    const RecordColumn& column = type.columns()[size_t(index)];
    return hasOption(column.options, ColumnOption::searchable) ? &column : nullptr;
}

// A fold that failed (another writer held the file, say) is tried again at the next pause.
void logUnfolded(const QString& filePath, const QString& message)
{
    debugLog(
        QStringLiteral("STORE %1 : texte de recherche non refait (%2)").arg(QFileInfo(filePath).fileName(), message),
        QStringLiteral("FLOW"));
}

} // namespace

bool DeferredSearchText::defers(const SqlValue& text)
{
    const auto* string = std::get_if<QString>(&text);
    return string && string->size() >= minimumLength;
}

DeferredSearchText::DeferredSearchText(ModelContainer& container) : m_container(container)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietMs);
    QObject::connect(&m_quiet, &QTimer::timeout, &container, [this] { onQuiet(); });
    m_worker.setMaxThreadCount(1);
    QObject::connect(&m_workerFold, &QFutureWatcherBase::finished, &container, [this] { workerFoldEnded(); });
}

Expected<void, StoreError> DeferredSearchText::prepare(SqliteDatabase& db)
{
    return db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (recordType TEXT NOT NULL, columnName TEXT NOT NULL, "
                                  "rowID INTEGER NOT NULL, PRIMARY KEY (recordType, columnName, rowID)) WITHOUT ROWID")
                       .arg(quotedName(tableName())),
                   StoreError::Code::schemaFailed);
}

Expected<void, StoreError> DeferredSearchText::note(SqliteDatabase& db, const RecordType& type, const QString& column,
                                                    qint64 rowID)
{
    return db.execute(QStringLiteral("INSERT OR IGNORE INTO %1 (recordType, columnName, rowID) VALUES (?, ?, ?)")
                          .arg(quotedName(tableName())),
                      {SqlValue(type.name()), SqlValue(column), SqlValue(rowID)}, StoreError::Code::saveFailed);
}

Expected<void, StoreError> DeferredSearchText::refresh(SqliteDatabase& db, const StoreConfiguration& config,
                                                       bool ownTransaction)
{
    auto noted = db.query(QStringLiteral("SELECT recordType, columnName, rowID FROM %1").arg(quotedName(tableName())));
    if (!noted)
        return unexpected(noted.error());
    if (noted->empty())
        return {};
    if (ownTransaction) {
        if (auto r = db.begin(); !r)
            return r;
    }
    auto fail = [&](StoreError e) {
        if (ownTransaction)
            db.rollback();
        return unexpected(e);
    };
    for (const auto& row : *noted) {
        const auto* typeName = std::get_if<QString>(&row[0]);
        const auto* columnName = std::get_if<QString>(&row[1]);
        const auto* rowID = std::get_if<qint64>(&row[2]);
        if (!typeName || !columnName || !rowID)
            continue;
        const RecordType* type = nullptr;
        for (const RecordType* t : config.types)
            if (t->name() == *typeName)
                type = t;
        // A type or column this program does not search (a newer program's) is left to it.
        const RecordColumn* column = type ? searchableColumn(*type, *columnName) : nullptr;
        if (!column)
            continue;
        const QString table = quotedName(type->name());
        const QString pk = quotedName(RecordType::primaryKeyColumn());
        auto text = db.query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(quotedName(column->name), table, pk),
                             {SqlValue(*rowID)});
        if (!text)
            return fail(text.error());
        if (!text->empty() && !text->front().empty()) {
            const auto* value = std::get_if<QString>(&text->front().front());
            const SqlValue folded = value ? SqlValue(SearchText::folded(*value)) : SqlValue(QString());
            if (auto r = db.execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                                        .arg(table, quotedName(RecordType::foldedColumn(column->name)), pk),
                                    {folded, SqlValue(*rowID)}, StoreError::Code::saveFailed);
                !r)
                return fail(r.error());
        }
        if (auto r = db.execute(QStringLiteral("DELETE FROM %1 WHERE recordType = ? AND columnName = ? AND rowID = ?")
                                    .arg(quotedName(tableName())),
                                {row[0], row[1], row[2]}, StoreError::Code::saveFailed);
            !r)
            return fail(r.error());
    }
    if (ownTransaction) {
        if (auto r = db.commit(); !r)
            return fail(r.error());
    }
    return {};
}

void DeferredSearchText::noted(int storeIndex)
{
    if (storeIndex < 0)
        return;
    if (m_noted.size() <= size_t(storeIndex))
        m_noted.resize(size_t(storeIndex) + 1, false);
    m_noted[size_t(storeIndex)] = true;
    m_quiet.start();
}

Expected<void, StoreError> DeferredSearchText::refreshBeforeSearch(int storeIndex)
{
    if (m_workerFolding) {
        // The window never waits for the files: the search reads the former copy meanwhile.
        if (m_container.userWrites())
            return {};
        // The worker folds what was noted when it started, and the container holds its saves
        // until it ends: once it has, nothing is left to fold.
        m_workerFold.waitForFinished();
        return {};
    }
    if (storeIndex < 0 || size_t(storeIndex) >= m_noted.size() || !m_noted[size_t(storeIndex)])
        return {};
    // Another connection holds the file's write lock for long: the fold does not wait for it
    // here (a search meanwhile may miss a word of a long text saved a moment ago).
    if (m_container.savesHeld())
        return {};
    auto done = refresh(m_container.database(storeIndex), m_container.configuration(storeIndex));
    if (done)
        m_noted[size_t(storeIndex)] = false;
    return done;
}

void DeferredSearchText::refreshAll()
{
    m_quiet.stop();
    if (m_workerFolding) {
        m_workerFold.waitForFinished();
        workerFoldEnded();
    }
    for (size_t i = 0; i < m_noted.size(); ++i) {
        if (!m_noted[i])
            continue;
        if (auto r = refreshBeforeSearch(int(i)); !r) {
            logUnfolded(m_container.configuration(int(i)).filePath, r.error().message);
            m_quiet.start();
        }
    }
}

void DeferredSearchText::onQuiet()
{
    if (m_container.savesHeld() || m_workerFolding) {
        m_quiet.start();
        return;
    }
    std::vector<int> stores;
    std::vector<StoreConfiguration> configurations;
    for (size_t i = 0; i < m_noted.size(); ++i) {
        if (!m_noted[i])
            continue;
        stores.push_back(int(i));
        configurations.push_back(m_container.configuration(int(i)));
        m_noted[i] = false;
    }
    if (stores.empty())
        return;
    // Folding a long text and indexing it again takes a while: the saves asked meanwhile wait
    // in the container rather than for the file's write lock on this thread (saves through the
    // journal of the user's writes never wait for it).
    m_holding = !m_container.userWrites();
    if (m_holding)
        m_container.holdSaves();
    m_workerFolding = true;
    m_workerFold.setFuture(QtConcurrent::run(&m_worker, [stores, configurations]() mutable {
        std::vector<Failed> failed;
        auto writer = ModelContainer::openWriter(configurations);
        // The end of the run does not wait out another writer's hold on the files for it: what
        // is noted stays noted, for the next pause or the next open.
        for (size_t i = 0; writer && i < configurations.size(); ++i)
            (*writer)->database(int(i)).giveUpWaitingWhen([] { return RunEnd::begun(); });
        for (size_t i = 0; i < stores.size(); ++i) {
            Expected<void, StoreError> done = writer ? refresh((*writer)->database(int(i)), configurations[i])
                                                     : Expected<void, StoreError>(unexpected(writer.error()));
            if (!done)
                failed.push_back({stores[i], done.error().message});
        }
        return failed;
    }));
}

void DeferredSearchText::workerFoldEnded()
{
    if (!m_workerFolding)
        return;
    m_workerFolding = false;
    const std::vector<Failed> failed =
        m_workerFold.future().resultCount() > 0 ? m_workerFold.result() : std::vector<Failed>();
    for (const Failed& store : failed) {
        logUnfolded(m_container.configuration(store.index).filePath, store.message);
        if (size_t(store.index) < m_noted.size())
            m_noted[size_t(store.index)] = true;
        m_quiet.start();
    }
    if (std::exchange(m_holding, false))
        m_container.releaseSaves();
}

} // namespace tirn
