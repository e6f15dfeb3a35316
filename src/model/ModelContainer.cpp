/*
 * Opens one SQLite database per configuration, brings its tables up to the declared columns and
 * hands out contexts working on them. Configurations and databases are parallel lists: the same
 * index names a store in both, and storeIndex() finds it for a record type. A normal open
 * validates the types, opens and prepares each store in turn, creates the main context and finally
 * removes orphaned external files. A reader opens the files read-only and skips validation,
 * preparation and the sweep.
 */
#include "model/ModelContainer.h"

#include "core/Clock.h"
#include "core/DebugLog.h"
#include "core/SqliteDatabase.h"
#include "model/ModelContext.h"
#include "model/RecordType.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace tirn {

namespace {

// An externally stored column is TEXT whatever its declared type, because the row holds only the
// name of the file that contains the data.
QString sqlType(const RecordColumn& c)
{
    if (hasOption(c.options, ColumnOption::externalStorage))
        return QStringLiteral("TEXT");
    switch (c.type) {
    case ColumnType::integer: return QStringLiteral("INTEGER");
    case ColumnType::real: return QStringLiteral("REAL");
    case ColumnType::text: return QStringLiteral("TEXT");
    case ColumnType::blob: return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

} // namespace

QString ModelContainer::externalDataDir(const QString& storeFilePath)
{
    return storeFilePath + QStringLiteral("-external");
}

// The names SQLite gives its write-ahead log and shared-memory file, plus the external folder.
// Nothing checks that they exist, so a caller must expect some to be absent.
QStringList ModelContainer::storeFiles(const QString& storeFilePath)
{
    return {storeFilePath, storeFilePath + QStringLiteral("-wal"), storeFilePath + QStringLiteral("-shm"),
            externalDataDir(storeFilePath)};
}

Expected<std::shared_ptr<ModelContainer>, StoreError> ModelContainer::open(std::vector<StoreConfiguration> configurations)
{
    // Types are compared by address. The set spans all configurations, so a type repeated within a
    // single one is refused as well; storeIndex() relies on each type having one home.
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
    for (size_t i = 0; i < container->m_configurations.size(); ++i) {
        const QString path = container->m_configurations[i].filePath;
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return unexpected(StoreError{StoreError::Code::openFailed, 0,
                                         QStringLiteral("cannot create the folder of %1").arg(QFileInfo(path).fileName())});
        auto db = SqliteDatabase::open(path);
        if (!db)
            return unexpected(db.error());
        // The database must be in the list before prepareStore(), which looks it up by index. If a
        // later store fails, the stores already prepared keep their committed changes.
        container->m_databases.push_back(std::move(*db));
        if (auto prepared = container->prepareStore(i); !prepared)
            return unexpected(prepared.error());
    }
    container->m_mainContext = std::make_unique<ModelContext>(*container);
    // Runs only once every store is prepared, since the sweep queries tables and columns that
    // preparation may just have added.
    for (size_t i = 0; i < container->m_configurations.size(); ++i)
        container->sweepExternalData(i);
    return container;
}

Expected<std::shared_ptr<ModelContainer>, StoreError> ModelContainer::openReader(std::vector<StoreConfiguration> configurations)
{
    std::shared_ptr<ModelContainer> container(new ModelContainer());
    container->m_configurations = std::move(configurations);
    for (auto& config : container->m_configurations) {
        // Dropped because preparing a journal is a step of prepareStore(), which a reader never
        // runs.
        config.journal.reset();
        auto db = SqliteDatabase::open(config.filePath, 10000, SqliteDatabase::Access::readOnly);
        if (!db)
            return unexpected(db.error());
        container->m_databases.push_back(std::move(*db));
    }
    container->m_mainContext = std::make_unique<ModelContext>(*container);
    return container;
}

ModelContainer::~ModelContainer()
{
    // The main context was built on this container, so it is destroyed while the databases still
    // exist.
    m_mainContext.reset();
    m_databases.clear();
}

std::unique_ptr<ModelContext> ModelContainer::makeContext()
{
    return std::make_unique<ModelContext>(*this);
}

// Returns the position of the store holding the type, or -1 when no configuration lists it;
// callers must test for -1 before using it as an index.
int ModelContainer::storeIndex(const RecordType& type) const
{
    for (size_t i = 0; i < m_configurations.size(); ++i) {
        const auto& types = m_configurations[i].types;
        if (std::find(types.begin(), types.end(), &type) != types.end())
            return static_cast<int>(i);
    }
    return -1;
}

// All schema work for one store happens in a single transaction, so a failure at any step leaves
// the file with its former tables and version number.
Expected<void, StoreError> ModelContainer::prepareStore(size_t index)
{
    SqliteDatabase& db = *m_databases[index];
    const StoreConfiguration& config = m_configurations[index];
    if (auto begun = db.begin(); !begun) {
        StoreError e = begun.error();
        e.code = StoreError::Code::openFailed;
        return unexpected(e);
    }
    // Rolls back and reports schemaFailed whatever the step's own code was. A failed begin does
    // not come here, as there is no transaction to undo.
    auto fail = [&db](StoreError e) {
        db.rollback();
        e.code = StoreError::Code::schemaFailed;
        return unexpected(e);
    };

    auto version = db.userVersion();
    if (!version)
        return fail(version.error());

    for (const RecordType* type : config.types) {
        const QString table = SqliteDatabase::quoted(type->name());
        QStringList columns{SqliteDatabase::quoted(RecordType::primaryKeyColumn()) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT")};
        for (const auto& c : type->columns())
            columns << SqliteDatabase::quoted(c.name) + QLatin1Char(' ') + sqlType(c);
        // Creates the full table in a new file and does nothing when the table exists, which is
        // why missing columns are looked for separately below.
        if (auto r = db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(table, columns.join(QStringLiteral(", "))),
                             StoreError::Code::schemaFailed); !r)
            return fail(r.error());

        // A file made by an older declaration lacks the columns added since.
        auto info = db.query(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        if (!info)
            return fail(info.error());
        QSet<QString> existing;
        for (const auto& row : *info) {
            // Position 1 of a table_info row is the column name. Names are lowered because SQLite
            // ignores ASCII case in them, and adding "ID" beside "id" would fail.
            if (row.size() > 1 && std::holds_alternative<QString>(row[1]))
                existing.insert(std::get<QString>(row[1]).toLower());
        }
        for (const auto& c : type->columns()) {
            if (existing.contains(c.name.toLower()))
                continue;
            // Added without a default, so rows already in the table hold NULL in the new column.
            if (auto r = db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, SqliteDatabase::quoted(c.name), sqlType(c)),
                                 StoreError::Code::schemaFailed); !r)
                return fail(r.error());
        }
        // A separate pass after the columns are added, since an index on a missing column would
        // fail. Index names are shared across a database, hence the type prefix, as in
        // DictionaryEntry_id.
        for (const auto& c : type->columns()) {
            if (!hasOption(c.options, ColumnOption::indexed))
                continue;
            const QString indexName = SqliteDatabase::quoted(type->name() + QLatin1Char('_') + c.name);
            if (auto r = db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)").arg(indexName, table, SqliteDatabase::quoted(c.name)),
                                 StoreError::Code::schemaFailed); !r)
                return fail(r.error());
        }
    }
    if (config.journal) {
        // Inside the same transaction, so the journal's setup and the tables are committed or
        // undone together.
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
    return {};
}

// Collects the file names stored in every external column of this store, then deletes old files in
// its external folder that are not among them.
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
                return;   // unsure what is referenced: keep everything
            for (const auto& row : *rows) {
                if (!row.empty() && std::holds_alternative<QString>(row.front()))
                    referenced.insert(std::get<QString>(row.front()));
            }
        }
    }
    // One hour back: in a sweep at 10:00, an unreferenced file modified at 09:30 stays and one
    // modified at 08:30 is deleted.
    const QDateTime cutoff = Clock::now().addSecs(-3600);
    int removed = 0;
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (referenced.contains(file.fileName()) || file.lastModified().toUTC() > cutoff)
            continue;
        // A file that cannot be deleted is not counted and does not fail the open; it remains for
        // a later sweep.
        if (QFile::remove(file.absoluteFilePath()))
            ++removed;
    }
    if (removed > 0)
        debugLog(QStringLiteral("STORE %1 : %2 fichier(s) externe(s) orphelin(s) supprimé(s)")
                     .arg(QFileInfo(config.filePath).fileName()).arg(removed), QStringLiteral("FLOW"));
}

} // namespace tirn
