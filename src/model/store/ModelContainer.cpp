#include "model/store/ModelContainer.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/MemoryRelease.h"
#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
#include "model/journal/UserWriteFile.h"
#include "model/journal/UserWriteJournal.h"
#include "model/journal/UserWriteReplay.h"
#include "model/store/DeferredSearchText.h"
#include "model/store/EarlierSchemaViews.h"
#include "model/store/EarlierSearchRules.h"
#include "model/store/ModelContext.h"
#include "model/store/SearchText.h"
#include "model/store/StoreIdentity.h"
#include "model/store/StoreUpgrade.h"
#include "model/store/TableColumns.h"
#include "model/store/TableIndexes.h"
#include "model/store/TextParts.h"
#include "model/store/TrigramIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace tirn {

namespace {

// At the run's open, how long the store's write lock is waited for before the files are read as
// they are, another writer holding them; and how often their preparation is tried again then.
constexpr int heldStoreWaitMs = 250;
constexpr int heldStoreRetryMs = 500;

bool isBusyError(const StoreError& error)
{
    return (error.sqliteCode & 0xff) == 5; // SQLITE_BUSY
}

QString q(const QString& identifier)
{
    return SqliteDatabase::quoted(identifier);
}

// The trigram index of a searchable column's folded text: an FTS5 table over the type's own
// table (it keeps no copy of the text), kept in step by triggers on every write of the
// folded column, so that no writer has to know of it. Made when missing, empty: the rows
// already there are added to it after the open (`StoreUpgrade`), its triggers following
// only the rows it holds meanwhile.
Expected<void, StoreError> prepareSearchIndex(SqliteDatabase& db, const RecordType& type, const RecordColumn& c)
{
    const QString table = q(type.name());
    const QString index = type.searchIndexTable(c.name);
    const QString folded = q(RecordType::foldedColumn(c.name));
    auto existing = db.query(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = ?"), {index});
    if (!existing)
        return unexpected(existing.error());
    const bool missing = existing->empty() || existing->front().empty() || existing->front()[0] == SqlValue(qint64(0));
    const QString pk = q(RecordType::primaryKeyColumn());
    QStringList statements;
    if (missing) {
        // Triggers of an index that is gone would write into the new one unasked.
        for (const char* suffix : {"_insert", "_delete", "_update"})
            statements << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(q(index + QLatin1String(suffix)));
    }
    statements << TrigramIndex::statements(index, table, pk, folded, [&index](const QString& row) {
        return StoreUpgrade::indexedRowCondition(index, row);
    });
    for (const QString& sql : statements) {
        if (auto r = db.exec(sql, StoreError::Code::schemaFailed); !r)
            return r;
    }
    if (missing)
        return StoreUpgrade::noteNewIndex(db, type, index);
    return {};
}

// An index missing over a long history (a store of an earlier version, an index added since)
// takes a pass over the whole table: the window would wait for it, so the upgrade after the
// open makes it. Queries meanwhile only read more rows.
Expected<void, StoreError> prepareIndexes(SqliteDatabase& db, const RecordType& type)
{
    auto made =
        db.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ?"), {type.name()});
    if (!made)
        return unexpected(made.error());
    QSet<QString> existing;
    for (const auto& row : *made) {
        if (!row.empty() && std::holds_alternative<QString>(row.front()))
            existing.insert(std::get<QString>(row.front()));
    }
    std::vector<TableIndexes::Index> missing;
    for (const TableIndexes::Index& index : TableIndexes::of(type)) {
        if (!existing.contains(index.name))
            missing.push_back(index);
    }
    // The usual open: every index is there, and the table's length does not matter.
    if (missing.empty())
        return {};
    auto rows = db.query(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 LIMIT %2)")
                             .arg(q(type.name()))
                             .arg(TableIndexes::rowsMadeAfterOpen));
    if (!rows)
        return unexpected(rows.error());
    const bool longTable = !rows->empty() && !rows->front().empty()
        && rows->front().front() == SqlValue(qint64(TableIndexes::rowsMadeAfterOpen));
    for (const TableIndexes::Index& index : missing) {
        auto r = longTable ? StoreUpgrade::noteIndexToMake(db, index.name)
                           : db.exec(index.sql, StoreError::Code::schemaFailed);
        if (!r)
            return r;
    }
    return {};
}

Expected<void, StoreError> prepareTable(SqliteDatabase& db, const RecordType& type)
{
    const QString table = q(type.name());
    const auto all = TableColumns::of(type);
    QStringList columns{q(RecordType::primaryKeyColumn()) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT")};
    for (const auto& [name, sqlType] : all)
        columns << q(name) + QLatin1Char(' ') + sqlType;
    if (auto r =
            db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(table, columns.join(QStringLiteral(", "))),
                    StoreError::Code::schemaFailed);
        !r)
        return r;

    // A file made by an older declaration lacks the columns added since.
    auto stored = TableColumns::stored(db, table);
    if (!stored)
        return unexpected(stored.error());
    const QSet<QString>& existing = *stored;
    for (const auto& [name, sqlType] : all) {
        if (existing.contains(name.toLower()))
            continue;
        if (auto r = db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, q(name), sqlType),
                             StoreError::Code::schemaFailed);
            !r)
            return r;
    }
    for (const auto& c : type.columns()) {
        if (hasOption(c.options, ColumnOption::searchable))
            if (auto r = prepareSearchIndex(db, type, c); !r)
                return r;
    }
    return prepareIndexes(db, type);
}

} // namespace

QString ModelContainer::externalDataDir(const QString& storeFilePath)
{
    return storeFilePath + QStringLiteral("-external");
}

std::optional<QString> ModelContainer::externalFilePath(const QString& dir, const SqlValue& storedName)
{
    const auto* name = std::get_if<QString>(&storedName);
    if (!name || !AppPaths::isBareFileName(*name) || QUuid::fromString(*name).isNull())
        return std::nullopt;
    return QDir(dir).filePath(*name);
}

std::vector<SqlValue> ModelContainer::loadExternal(const RecordType& type, int storeIndex,
                                                   std::vector<SqlValue> storedRow) const
{
    const QString dir = externalDataDir(configuration(storeIndex).filePath);
    for (size_t i = 0; i < type.columns().size() && i < storedRow.size(); ++i) {
        if (!hasOption(type.columns()[i].options, ColumnOption::externalStorage) || isNull(storedRow[i]))
            continue;
        const auto path = externalFilePath(dir, storedRow[i]);
        QFile file(path.value_or(QString()));
        if (!path || !file.open(QIODevice::ReadOnly)) {
            debugLog(
                QStringLiteral("STORE %1.%2 : données externes introuvables").arg(type.name(), type.columns()[i].name),
                QStringLiteral("FLOW"));
            storedRow[i] = std::monostate{};
            continue;
        }
        storedRow[i] = file.readAll();
    }
    return storedRow;
}

QStringList ModelContainer::storeFiles(const QString& storeFilePath)
{
    return {storeFilePath, storeFilePath + QStringLiteral("-wal"), storeFilePath + QStringLiteral("-shm"),
            externalDataDir(storeFilePath)};
}

Expected<std::shared_ptr<ModelContainer>, StoreError> ModelContainer::open(
    std::vector<StoreConfiguration> configurations, WhileHeld whileHeld)
{
    QSet<const RecordType*> seen;
    for (const auto& config : configurations) {
        if (config.filePath.isEmpty())
            return unexpected(StoreError{StoreError::Code::openFailed, 0, QStringLiteral("no store file")});
        for (const RecordType* type : config.types) {
            if (!type || seen.contains(type))
                return unexpected(StoreError{StoreError::Code::schemaFailed, 0,
                                             QStringLiteral("a record type is declared in two configurations")});
            seen.insert(type);
        }
    }

    std::shared_ptr<ModelContainer> container(new ModelContainer());
    container->m_configurations = std::move(configurations);
    container->m_upgradePending.assign(container->m_configurations.size(), false);
    container->m_heldAtOpen.assign(container->m_configurations.size(), false);
    container->m_leftToTheJournal.assign(container->m_configurations.size(), false);
    for (size_t i = 0; i < container->m_configurations.size(); ++i) {
        const QString path = container->m_configurations[i].filePath;
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return unexpected(
                StoreError{StoreError::Code::openFailed, 0,
                           QStringLiteral("cannot create the folder of %1").arg(QFileInfo(path).fileName())});
        auto db = SqliteDatabase::open(path);
        if (!db)
            return unexpected(db.error());
        // Searches read rows the upgrade has not indexed yet through their text.
        (void)SearchText::installSqlFunction(**db);
        container->m_databases.push_back(std::move(*db));
        SqliteDatabase& opened = *container->m_databases.back();
        if (whileHeld == WhileHeld::readMeanwhile)
            opened.setBusyTimeout(heldStoreWaitMs);
        auto prepared = container->prepareStore(i);
        opened.setBusyTimeout(SqliteDatabase::defaultBusyTimeoutMs);
        if (prepared)
            continue;
        if (whileHeld == WhileHeld::readMeanwhile && isBusyError(prepared.error())) {
            if (container->readableWhileHeld(i)) {
                container->m_heldAtOpen[i] = true;
                debugLog(QStringLiteral("STORE %1 tenu par un autre programme à l'ouverture : lu tel quel, préparé "
                                        "dès qu'il le lâche")
                             .arg(QFileInfo(path).fileName()),
                         QStringLiteral("FLOW"));
                continue;
            }
            // Its schema must change before it can be read: the lock is waited for.
            auto waited = container->prepareStore(i);
            if (!waited)
                return unexpected(waited.error());
            continue;
        }
        return unexpected(prepared.error());
    }
    container->m_mainContext = std::make_unique<ModelContext>(*container);
    container->applyLeftWrites(whileHeld == WhileHeld::readMeanwhile);
    container->m_deferredSearchText = std::make_unique<DeferredSearchText>(*container);
    for (size_t i = 0; i < container->m_configurations.size(); ++i)
        container->sweepExternalData(i);
    container->followMemoryReleases();
    if (container->heldByAnotherWriter()) {
        container->m_heldRetry = new QTimer(container.get());
        container->m_heldRetry->setInterval(heldStoreRetryMs);
        connect(container->m_heldRetry, &QTimer::timeout, container.get(), &ModelContainer::prepareHeldStores);
        container->m_heldRetry->start();
    } else if (!container->catchingUpWithEndedRuns()) {
        container->startUpgrade();
    }
    return container;
}

void ModelContainer::startUpgrade()
{
    if (m_upgrade || std::find(m_upgradePending.begin(), m_upgradePending.end(), true) == m_upgradePending.end())
        return;
    ModelContainer* self = this;
    m_upgrade = std::make_unique<StoreUpgrade>(m_configurations, m_upgradePending, [self] {
        Q_EMIT self->upgraded();
        MemoryRelease::shared().requestSoon();
    });
}

bool ModelContainer::heldByAnotherWriter() const
{
    return std::find(m_heldAtOpen.begin(), m_heldAtOpen.end(), true) != m_heldAtOpen.end();
}

bool ModelContainer::readableWhileHeld(size_t index)
{
    // Reads go on under another connection's write lock; a file of an earlier version, which
    // lacks what this one reads, is read through views that stand for its tables as this
    // version has them. One that does not name itself yet (its first open by this version) goes
    // by the name it will take once it is free, which the run's journal carries meanwhile.
    SqliteDatabase& db = *m_databases[index];
    auto version = db.userVersion();
    auto identity = StoreIdentity::read(db);
    if (!version || !identity)
        return false;
    if (*version < schemaVersion && !EarlierSchemaViews::make(db, m_configurations[index].types)) {
        EarlierSchemaViews::drop(db, m_configurations[index].types);
        return false;
    }
    m_configurations[index].identity =
        identity->isEmpty() ? StoreIdentity::proposedFor(m_configurations[index].filePath) : *identity;
    return true;
}

void ModelContainer::prepareHeldStores()
{
    for (size_t i = 0; i < m_heldAtOpen.size(); ++i) {
        if (!m_heldAtOpen[i])
            continue;
        SqliteDatabase& db = *m_databases[i];
        // The main thread never waits for the lock: the next attempt comes soon. The views an
        // earlier version's file is read through go while the file is prepared, and come back
        // when it cannot be yet (the main thread reads nothing in between).
        const auto& types = m_configurations[i].types;
        EarlierSchemaViews::drop(db, types);
        db.setBusyTimeout(0);
        auto prepared = prepareStore(i);
        db.setBusyTimeout(SqliteDatabase::defaultBusyTimeoutMs);
        if (!prepared) {
            auto version = db.userVersion();
            if (version && *version < schemaVersion)
                (void)EarlierSchemaViews::make(db, types);
            if (!isBusyError(prepared.error()))
                debugLog(QStringLiteral("STORE %1 : préparation refusée (%2), réessai")
                             .arg(QFileInfo(m_configurations[i].filePath).fileName(), prepared.error().message),
                         QStringLiteral("FLOW"));
            continue;
        }
        m_heldAtOpen[i] = false;
        debugLog(QStringLiteral("STORE %1 libre : préparé").arg(QFileInfo(m_configurations[i].filePath).fileName()),
                 QStringLiteral("FLOW"));
    }
    if (heldByAnotherWriter())
        return;
    m_heldRetry->stop();
    // Without the run's journal, nothing else writes what runs that ended left (what the open
    // read of it lets their locks go first).
    if (!m_userWrites)
        applyLeftWrites(false);
    if (!catchingUpWithEndedRuns())
        startUpgrade();
    Q_EMIT heldByAnotherWriterChanged(false);
}

Expected<std::shared_ptr<ModelContainer>, StoreError> ModelContainer::openReader(
    std::vector<StoreConfiguration> configurations, std::vector<bool> upgrading)
{
    std::shared_ptr<ModelContainer> container(new ModelContainer());
    container->m_configurations = std::move(configurations);
    container->m_readerUpgrading = std::move(upgrading);
    for (auto& config : container->m_configurations) {
        config.journal.reset();
        auto db = SqliteDatabase::open(config.filePath, 10000, SqliteDatabase::Access::readOnly);
        if (!db)
            return unexpected(db.error());
        (void)SearchText::installSqlFunction(**db);
        container->m_databases.push_back(std::move(*db));
    }
    container->m_mainContext = std::make_unique<ModelContext>(*container);
    return container;
}

Expected<std::shared_ptr<ModelContainer>, StoreError> ModelContainer::openWriter(
    std::vector<StoreConfiguration> configurations)
{
    std::shared_ptr<ModelContainer> container(new ModelContainer());
    container->m_configurations = std::move(configurations);
    for (const auto& config : container->m_configurations) {
        if (!QFileInfo::exists(config.filePath))
            return unexpected(StoreError{StoreError::Code::openFailed, 0, QStringLiteral("no store file")});
        auto db = SqliteDatabase::open(config.filePath);
        if (!db)
            return unexpected(db.error());
        container->m_databases.push_back(std::move(*db));
    }
    container->m_mainContext = std::make_unique<ModelContext>(*container);
    return container;
}

bool ModelContainer::upgrading(int storeIndex) const
{
    if (m_upgrade)
        return m_upgrade->pending(storeIndex);
    return storeIndex >= 0 && size_t(storeIndex) < m_readerUpgrading.size() && m_readerUpgrading[size_t(storeIndex)];
}

std::vector<bool> ModelContainer::upgradingStores() const
{
    std::vector<bool> stores;
    for (size_t i = 0; i < m_configurations.size(); ++i)
        stores.push_back(upgrading(int(i)));
    return stores;
}

Expected<void, StoreError> ModelContainer::readConsistently(std::vector<StoreConfiguration> configurations,
                                                            const std::function<void(ModelContext&)>& read)
{
    auto reader = openReader(std::move(configurations));
    if (!reader)
        return unexpected(reader.error());
    ModelContainer& container = **reader;
    for (const auto& db : container.m_databases)
        (void)db->exec(QStringLiteral("BEGIN"));
    read(container.mainContext());
    for (const auto& db : container.m_databases)
        (void)db->exec(QStringLiteral("COMMIT"));
    return {};
}

void ModelContainer::followMemoryReleases()
{
    // The program's own containers live on the main thread; the readers and writers of workers
    // let their caches go when they close.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    // The end of the last pass over the store, in a run of them.
    m_passLock.setWhenFree([] { MemoryRelease::shared().requestSoon(); });
    connect(&MemoryRelease::shared(), &MemoryRelease::releasing, this, [this] {
        for (const auto& db : m_databases)
            db->releaseCacheMemory();
    });
}

ModelContainer::~ModelContainer()
{
    // What the journal holds that the files do not is kept in its file for the next open.
    if (m_userWrites)
        m_userWrites->stop();
    if (savesHeld() && !m_heldSaves.empty())
        debugLog(QStringLiteral("STORE %1 enregistrement(s) en attente non faits : une écriture longue tient encore le "
                                "magasin")
                     .arg(m_heldSaves.size()),
                 QStringLiteral("FLOW"));
    // What it left is taken up at the next open.
    m_upgrade.reset();
    if (m_deferredSearchText)
        m_deferredSearchText->refreshAll();
    m_deferredSearchText.reset();
    m_mainContext.reset();
    m_userWrites.reset();
    m_databases.clear();
}

std::unique_ptr<ModelContext> ModelContainer::makeContext()
{
    return std::make_unique<ModelContext>(*this);
}

int ModelContainer::storeIndex(const RecordType& type) const
{
    for (size_t i = 0; i < m_configurations.size(); ++i) {
        const auto& types = m_configurations[i].types;
        if (std::find(types.begin(), types.end(), &type) != types.end())
            return static_cast<int>(i);
    }
    return -1;
}

Expected<void, StoreError> ModelContainer::prepareStore(size_t index)
{
    SqliteDatabase& db = *m_databases[index];
    const StoreConfiguration& config = m_configurations[index];
    if (auto begun = db.begin(); !begun) {
        StoreError e = begun.error();
        e.code = StoreError::Code::openFailed;
        return unexpected(e);
    }
    auto fail = [&db](StoreError e) {
        db.rollback();
        e.code = StoreError::Code::schemaFailed;
        return unexpected(e);
    };

    auto version = db.userVersion();
    if (!version)
        return fail(version.error());

    if (auto r = StoreUpgrade::prepare(db); !r)
        return fail(r.error());
    if (auto r = EarlierSearchRules::dropAtOpen(db); !r)
        return fail(r.error());
    for (const RecordType* type : config.types) {
        if (auto r = prepareTable(db, *type); !r)
            return fail(r.error());
        if (auto r = TextParts::prepare(db, *type); !r)
            return fail(r.error());
    }
    if (auto r = DeferredSearchText::prepare(db); !r)
        return fail(r.error());
    if (auto r = UserWriteReplay::prepare(db); !r)
        return fail(r.error());
    // A file that takes its name now keeps the names of the journals beside it it takes for its
    // own without that name: an earlier version's, or a run's of its nameless time (those this
    // run took over among them), so that they stay its own wherever it goes.
    const QString proposed = config.identity.isEmpty() ? StoreIdentity::proposedFor(config.filePath) : config.identity;
    auto named = StoreIdentity::read(db);
    if (!named)
        return fail(named.error());
    QStringList journals;
    if (named->isEmpty()) {
        journals = UserWriteFile::ownedByTheUnnamedStore(config.filePath, proposed);
        if (index < m_takenOver.size())
            for (const QString& name : m_takenOver[index])
                if (!journals.contains(name))
                    journals << name;
    }
    auto identity = StoreIdentity::ensure(db, proposed, journals);
    if (!identity)
        return fail(identity.error());
    // Long texts whose search copy a save left for later, when the program ended before.
    if (auto r = DeferredSearchText::refresh(db, config, false); !r)
        return fail(r.error());
    // What rows of an earlier version lack (search copies and index entries, derived values)
    // is brought in after the open.
    auto upgrade = StoreUpgrade::pending(db, config);
    if (!upgrade)
        return fail(upgrade.error());
    if (config.journal) {
        if (auto r = config.journal->prepare(db); !r)
            return fail(r.error());
    }
    // A file written by a newer program keeps its number: its extra columns are only ignored here.
    if (*version < schemaVersion) {
        if (auto r = db.setUserVersion(schemaVersion); !r)
            return fail(r.error());
    }
    if (auto r = db.commit(); !r)
        return fail(r.error());
    m_upgradePending[index] = *upgrade;
    m_configurations[index].identity = *identity;
    return {};
}

void ModelContainer::sweepExternalData(size_t index)
{
    // Blobs written for a save that never committed (a crash, a failed transaction) are
    // left behind; remove those no row names. Recent files may belong to another
    // container's save in progress, so they stay.
    const StoreConfiguration& config = m_configurations[index];
    const QDir dir(externalDataDir(config.filePath));
    if (!dir.exists())
        return;
    QSet<QString> referenced;
    SqliteDatabase& db = *m_databases[index];
    for (const RecordType* type : config.types) {
        for (const auto& c : type->columns()) {
            if (!hasOption(c.options, ColumnOption::externalStorage))
                continue;
            auto rows = db.query(QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL")
                                     .arg(SqliteDatabase::quoted(c.name), SqliteDatabase::quoted(type->name())));
            if (!rows)
                return; // unsure what is referenced: keep everything
            for (const auto& row : *rows) {
                if (!row.empty() && std::holds_alternative<QString>(row.front()))
                    referenced.insert(std::get<QString>(row.front()));
            }
        }
    }
    const QDateTime cutoff = Clock::now().addSecs(-3600);
    int removed = 0;
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (referenced.contains(file.fileName()) || file.lastModified().toUTC() > cutoff)
            continue;
        if (QFile::remove(file.absoluteFilePath()))
            ++removed;
    }
    if (removed > 0)
        debugLog(QStringLiteral("STORE %1 : %2 fichier(s) externe(s) orphelin(s) supprimé(s)")
                     .arg(QFileInfo(config.filePath).fileName())
                     .arg(removed),
                 QStringLiteral("FLOW"));
}

} // namespace tirn
