#include "model/store/StoreUpgrade.h"

#include "base/DebugLog.h"
#include "base/PassPool.h"
#include "base/RunEnd.h"
#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
#include "model/store/EarlierSearchRules.h"
#include "model/store/SearchText.h"
#include "model/store/TableIndexes.h"
#include "model/store/TextParts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <limits>
#include <mutex>
#include <optional>

namespace tirn {

namespace {

QString q(const QString& identifier)
{
    return SqliteDatabase::quoted(identifier);
}

QString pk()
{
    return q(RecordType::primaryKeyColumn());
}

// The conditions of the partial indexes the store keeps for them, so that finding the rows
// left costs an index look-up.
QString missingFold(const RecordColumn& c)
{
    return TableIndexes::missingFoldCondition(c.name);
}

QString missingDerived(const DerivedColumn& d)
{
    return TableIndexes::missingDerivedCondition(d);
}

// The note of the walk that folds the rows of a column whose copy a writer left out, under an
// index that holds every row: the last row it has passed.
QString copiesNote(const RecordType& type, const RecordColumn& c)
{
    return type.name() + QLatin1Char('_') + RecordType::foldedColumn(c.name);
}

// The last row an index being filled holds, or nothing once it is whole.
QString filledUpTo(const QString& index)
{
    // The index's name comes from the declarations (a plain identifier): a constant here.
    return QStringLiteral("(SELECT \"done\" FROM %1 WHERE \"name\" = '%2')").arg(q(StoreUpgrade::tableName()), index);
}

Expected<bool, StoreError> exists(SqliteDatabase& db, const QString& sql)
{
    auto rows = db.query(QStringLiteral("SELECT EXISTS (%1)").arg(sql));
    if (!rows)
        return unexpected(rows.error());
    return !rows->empty() && !rows->front().empty() && rows->front().front() != SqlValue(qint64(0));
}

Expected<void, StoreError> fold(SqliteDatabase& db, const RecordType& type, const RecordColumn& c, const SqlValue& row,
                                const SqlValue& text)
{
    const auto* value = std::get_if<QString>(&text);
    return db.execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                          .arg(q(type.name()), q(RecordType::foldedColumn(c.name)), pk()),
                      {value ? SqlValue(SearchText::folded(*value)) : SqlValue(QString()), row},
                      StoreError::Code::schemaFailed);
}

// The next page of rows past the last one an index being filled holds: their folded copies
// made where missing, then added to the index. False when the index was whole already.
Expected<bool, StoreError> fillIndexPage(SqliteDatabase& db, const RecordType& type, const RecordColumn& c,
                                         StoreUpgrade::Progress& progress)
{
    const QString index = type.searchIndexTable(c.name);
    auto done = db.query(QStringLiteral("SELECT \"done\" FROM %1 WHERE \"name\" = ?").arg(q(StoreUpgrade::tableName())),
                         {index});
    if (!done)
        return unexpected(done.error());
    if (done->empty() || done->front().empty())
        return false;
    const SqlValue after = done->front().front();
    const QString folded = q(RecordType::foldedColumn(c.name));
    auto rows = db.query(QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %1 > ? ORDER BY %1 LIMIT %5")
                             .arg(pk(), q(c.name), folded, q(type.name()))
                             .arg(StoreUpgrade::pageSize),
                         {after});
    if (!rows)
        return unexpected(rows.error());
    for (const auto& row : *rows) {
        if (row.size() < 3 || !isNull(row[2]) || isNull(row[1]))
            continue;
        // Past the rows the index holds: its triggers leave it alone.
        if (auto r = fold(db, type, c, row[0], row[1]); !r)
            return unexpected(r.error());
        ++progress.folded;
    }
    if (!rows->empty()) {
        const SqlValue last = rows->back().front();
        if (auto r =
                db.execute(QStringLiteral("INSERT INTO %1(rowid, %2) SELECT %3, %2 FROM %4 WHERE %3 > ? AND %3 <= ?")
                               .arg(q(index), folded, pk(), q(type.name())),
                           {after, last}, StoreError::Code::schemaFailed);
            !r)
            return unexpected(r.error());
        progress.indexed += qint64(rows->size());
        if (rows->size() == size_t(StoreUpgrade::pageSize)) {
            if (auto r = db.execute(
                    QStringLiteral("UPDATE %1 SET \"done\" = ? WHERE \"name\" = ?").arg(q(StoreUpgrade::tableName())),
                    {last, index}, StoreError::Code::schemaFailed);
                !r)
                return unexpected(r.error());
            return true;
        }
    }
    // Whole: from now on its triggers follow every row.
    if (auto r = db.execute(QStringLiteral("DELETE FROM %1 WHERE \"name\" = ?").arg(q(StoreUpgrade::tableName())),
                            {index}, StoreError::Code::schemaFailed);
        !r)
        return unexpected(r.error());
    return true;
}

// Where a walk by row number goes on after `rows` (read in row-number order, the row number
// first): past the last row read, or past every row when none was left. Whether rows were.
bool walkedOn(const SqliteDatabase::Rows& rows, qint64& after)
{
    if (rows.empty()) {
        after = std::numeric_limits<qint64>::max();
        return false;
    }
    if (const auto* last = std::get_if<qint64>(&rows.back().front()))
        after = *last;
    return true;
}

// A page of rows whose folded copy is missing (a writer that did not keep the copy, or rows
// an index being filled has not reached yet): the index's triggers follow the new copies of
// the rows it holds, and takes the others' in as it is filled. Walked forward by row
// number, so that the look-up costs little once past the last such row, even before the
// partial index that finds them is made. The walk's note, where the index holds every row,
// follows it, and goes once the walk has passed the last row.
Expected<bool, StoreError> foldPage(SqliteDatabase& db, const RecordType& type, const RecordColumn& c, qint64& after,
                                    StoreUpgrade::Progress& progress)
{
    auto rows = db.query(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 AND %1 > ? ORDER BY %1 LIMIT %5")
                             .arg(pk(), q(c.name), q(type.name()), missingFold(c))
                             .arg(StoreUpgrade::pageSize),
                         {after});
    if (!rows)
        return unexpected(rows.error());
    for (const auto& row : *rows) {
        if (auto r = fold(db, type, c, row[0], row.size() > 1 ? row[1] : SqlValue()); !r)
            return unexpected(r.error());
    }
    progress.folded += qint64(rows->size());
    const bool more = walkedOn(*rows, after);
    const QString note = copiesNote(type, c);
    auto noted = more
        ? db.execute(QStringLiteral("UPDATE %1 SET \"done\" = ? WHERE \"name\" = ?").arg(q(StoreUpgrade::tableName())),
                     {after, note}, StoreError::Code::schemaFailed)
        : db.execute(QStringLiteral("DELETE FROM %1 WHERE \"name\" = ?").arg(q(StoreUpgrade::tableName())), {note},
                     StoreError::Code::schemaFailed);
    if (!noted)
        return unexpected(noted.error());
    return more;
}

// A page of rows without the derived value `d`, walked forward by row number so that a value
// that cannot be computed is not tried again in this run.
Expected<bool, StoreError> derivePage(SqliteDatabase& db, const RecordType& type, const DerivedColumn& d, qint64& after,
                                      StoreUpgrade::Progress& progress)
{
    // Derived values are computed from the declared fields; external blobs stay on disk.
    QStringList read{pk()};
    std::vector<size_t> readIndexes;
    for (size_t i = 0; i < type.columns().size(); ++i) {
        if (hasOption(type.columns()[i].options, ColumnOption::externalStorage))
            continue;
        read << q(type.columns()[i].name);
        readIndexes.push_back(i);
    }
    auto rows = db.query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 AND %4 > ? ORDER BY %4 LIMIT %5")
                             .arg(read.join(QStringLiteral(", ")), q(type.name()), missingDerived(d), pk())
                             .arg(StoreUpgrade::pageSize),
                         {after});
    if (!rows)
        return unexpected(rows.error());
    QStringList assignments;
    for (const auto& each : type.derivedColumns())
        assignments << q(RecordType::derivedColumn(each)) + QStringLiteral(" = ?");
    const QString update = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                               .arg(q(type.name()), assignments.join(QStringLiteral(", ")), pk());
    for (const auto& row : *rows) {
        std::vector<SqlValue> values(type.columns().size());
        for (size_t k = 0; k < readIndexes.size() && k + 1 < row.size(); ++k)
            values[readIndexes[k]] = row[k + 1];
        // A long text kept in parts counts whole.
        if (const auto* rowID = std::get_if<qint64>(&row.front()))
            if (auto whole = TextParts::readWhole(db, type, *rowID, values); !whole)
                return unexpected(whole.error());
        auto object = type.makeEmpty();
        type.decode(*object, values);
        std::vector<SqlValue> bound;
        for (const auto& each : type.derivedColumns())
            bound.push_back(each.compute(*object));
        bound.push_back(row.front());
        if (auto r = db.execute(update, bound, StoreError::Code::schemaFailed); !r)
            return unexpected(r.error());
    }
    progress.derived += qint64(rows->size());
    return walkedOn(*rows, after);
}

// One of the indexes left to make after the open that is made at stage `made`, made. False
// when none is left. At the last stage, a name this program no longer declares is dropped.
Expected<bool, StoreError> makeNotedIndex(SqliteDatabase& db, const StoreConfiguration& config, TableIndexes::Made made)
{
    auto noted = db.query(QStringLiteral("SELECT \"name\" FROM %1 WHERE \"done\" < 0 ORDER BY \"name\"")
                              .arg(q(StoreUpgrade::tableName())));
    if (!noted)
        return unexpected(noted.error());
    for (const auto& row : *noted) {
        if (row.empty())
            continue;
        const SqlValue name = row.front();
        std::optional<TableIndexes::Index> declared;
        for (const RecordType* type : config.types) {
            for (const TableIndexes::Index& index : TableIndexes::of(*type)) {
                if (SqlValue(index.name) == name)
                    declared = index;
            }
        }
        if (declared ? declared->made != made : made != TableIndexes::Made::last)
            continue;
        if (declared) {
            if (auto r = db.exec(declared->sql, StoreError::Code::schemaFailed); !r)
                return unexpected(r.error());
        }
        if (auto r = db.execute(QStringLiteral("DELETE FROM %1 WHERE \"name\" = ?").arg(q(StoreUpgrade::tableName())),
                                {name}, StoreError::Code::schemaFailed);
            !r)
            return unexpected(r.error());
        return true;
    }
    return false;
}

// The first work left in the file, one page of it. False when none is left.
Expected<bool, StoreError> pageOfWork(SqliteDatabase& db, const StoreConfiguration& config,
                                      StoreUpgrade::Progress& progress)
{
    // What the earlier rules left takes no part in a search: out of the way before the rest.
    if (auto dropped = EarlierSearchRules::dropOneIndexTable(db); !dropped || *dropped)
        return dropped;
    if (auto made = makeNotedIndex(db, config, TableIndexes::Made::beforeCopies); !made || *made)
        return made;
    size_t searchable = 0;
    for (const RecordType* type : config.types) {
        for (const auto& c : type->columns()) {
            if (!hasOption(c.options, ColumnOption::searchable))
                continue;
            // The folded copies first, a quick walk: until a row's copy is made, a search must
            // fold its text as it reads it, which costs the window far more than reading a copy.
            if (progress.foldedAfter.size() <= searchable)
                progress.foldedAfter.resize(searchable + 1, 0);
            auto folded = foldPage(db, *type, c, progress.foldedAfter[searchable], progress);
            ++searchable;
            if (!folded || *folded)
                return folded;
            auto filled = fillIndexPage(db, *type, c, progress);
            if (!filled || *filled)
                return filled;
        }
    }
    if (auto made = makeNotedIndex(db, config, TableIndexes::Made::afterCopies); !made || *made)
        return made;
    size_t derived = 0;
    for (const RecordType* type : config.types) {
        for (const auto& d : type->derivedColumns()) {
            if (progress.derivedAfter.size() <= derived)
                progress.derivedAfter.resize(derived + 1, 0);
            auto computed = derivePage(db, *type, d, progress.derivedAfter[derived], progress);
            ++derived;
            if (!computed || *computed)
                return computed;
        }
    }
    // Last, once the partial indexes of what was missing would hold few rows.
    return makeNotedIndex(db, config, TableIndexes::Made::last);
}

void logProgress(const QString& filePath, const StoreUpgrade::Progress& progress)
{
    const QString file = QFileInfo(filePath).fileName();
    if (progress.folded > 0 || progress.indexed > 0)
        debugLog(QStringLiteral("STORE %1 : texte de recherche refait pour %2 ligne(s), %3 ligne(s) indexée(s)")
                     .arg(file)
                     .arg(progress.folded)
                     .arg(progress.indexed),
                 QStringLiteral("FLOW"));
    if (progress.derived > 0)
        debugLog(
            QStringLiteral("STORE %1 : valeurs dérivées calculées pour %2 ligne(s)").arg(file).arg(progress.derived),
            QStringLiteral("FLOW"));
}

std::mutex afterPageMutex;
StoreUpgrade::AfterPage afterPageForTesting;

void afterPage(qint64 pagesSaved, const std::atomic<bool>& stop)
{
    StoreUpgrade::AfterPage hook;
    {
        std::lock_guard lock(afterPageMutex);
        hook = afterPageForTesting;
    }
    if (hook)
        hook(pagesSaved, stop);
}

// Worker: every pending file to its end, or until `stop` or the end of the run (whose saves
// must not wait for a page of this). Hands back, by file, whether work is left (stopped, or the
// file could not be written for long).
std::vector<bool> upgradeFiles(const std::vector<StoreConfiguration>& configurations,
                               const std::vector<bool>& pendingStores, StoreUpgrade::Stop& stop)
{
    const auto stopped = [&stop] { return stop.asked() || RunEnd::begun(); };
    // A file another connection holds for long (an import, a copy) is tried again a while.
    constexpr int attempts = 30;
    std::vector<bool> left = pendingStores;
    for (size_t i = 0; i < configurations.size() && !stopped(); ++i) {
        if (i >= pendingStores.size() || !pendingStores[i])
            continue;
        const StoreConfiguration& config = configurations[i];
        const QString file = QFileInfo(config.filePath).fileName();
        auto db = SqliteDatabase::open(config.filePath);
        if (!db) {
            debugLog(QStringLiteral("STORE %1 : mise à niveau impossible (%2)").arg(file, db.error().message),
                     QStringLiteral("FLOW"));
            continue;
        }
        // A stop asked while the file is held elsewhere ends the wait.
        (*db)->giveUpWaitingWhen(stopped);
        StoreUpgrade::Progress progress;
        qint64 pages = 0;
        int failures = 0;
        while (!stopped()) {
            // A save of the window (or another worker's page) goes before the next page.
            for (int turn = 0; turn < 1000 && SqliteDatabase::writerWaiting() && !stopped(); ++turn)
                stop.waitFor(std::chrono::milliseconds(1));
            auto more = StoreUpgrade::step(**db, config, progress);
            if (!more) {
                if (++failures < attempts) {
                    stop.waitFor(std::chrono::seconds(1));
                    continue;
                }
                // Taken up again at the next open.
                debugLog(QStringLiteral("STORE %1 : mise à niveau interrompue (%2)").arg(file, more.error().message),
                         QStringLiteral("FLOW"));
                break;
            }
            failures = 0;
            if (!*more) {
                left[i] = false;
                break;
            }
            afterPage(++pages, stop.flag());
        }
        logProgress(config.filePath, progress);
    }
    return left;
}

} // namespace

void StoreUpgrade::setAfterPageForTesting(AfterPage afterPage)
{
    std::lock_guard lock(afterPageMutex);
    afterPageForTesting = std::move(afterPage);
}

Expected<void, StoreError> StoreUpgrade::prepare(SqliteDatabase& db)
{
    return db.exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"name\" TEXT PRIMARY KEY, \"done\" INTEGER NOT NULL)")
            .arg(q(tableName())),
        StoreError::Code::schemaFailed);
}

Expected<void, StoreError> StoreUpgrade::noteNewIndex(SqliteDatabase& db, const RecordType& type, const QString& index)
{
    auto any = exists(db, QStringLiteral("SELECT 1 FROM %1").arg(q(type.name())));
    if (!any)
        return unexpected(any.error());
    if (!*any)
        return {};
    return db.execute(
        QStringLiteral("INSERT OR REPLACE INTO %1 (\"name\", \"done\") VALUES (?, 0)").arg(q(tableName())), {index},
        StoreError::Code::schemaFailed);
}

Expected<void, StoreError> StoreUpgrade::noteIndexToMake(SqliteDatabase& db, const QString& name)
{
    return db.execute(
        QStringLiteral("INSERT OR IGNORE INTO %1 (\"name\", \"done\") VALUES (?, -1)").arg(q(tableName())), {name},
        StoreError::Code::schemaFailed);
}

Expected<bool, StoreError> StoreUpgrade::pending(SqliteDatabase& db, const StoreConfiguration& config)
{
    // Copies a writer left out under an index that holds every row: until they are folded, a
    // search reads the rows past the walk's note through their text.
    for (const RecordType* type : config.types) {
        for (const auto& c : type->columns()) {
            if (!hasOption(c.options, ColumnOption::searchable))
                continue;
            auto filling = exists(db,
                                  QStringLiteral("SELECT 1 FROM %1 WHERE \"name\" = '%2'")
                                      .arg(q(tableName()), type->searchIndexTable(c.name)));
            if (!filling)
                return filling;
            if (*filling)
                continue;
            // Without the index that finds them, the rows are looked for by the walk itself.
            auto findable = exists(db,
                                   QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = '%1'")
                                       .arg(TableIndexes::missingFoldIndex(*type, c.name)));
            if (!findable)
                return findable;
            auto missing = *findable
                ? exists(db, QStringLiteral("SELECT 1 FROM %1 WHERE %2").arg(q(type->name()), missingFold(c)))
                : Expected<bool, StoreError>(true);
            if (!missing)
                return missing;
            if (!*missing)
                continue;
            if (auto r = db.execute(
                    QStringLiteral("INSERT OR IGNORE INTO %1 (\"name\", \"done\") VALUES (?, 0)").arg(q(tableName())),
                    {copiesNote(*type, c)}, StoreError::Code::schemaFailed);
                !r)
                return unexpected(r.error());
        }
    }
    auto filling = exists(db, QStringLiteral("SELECT 1 FROM %1").arg(q(tableName())));
    if (!filling || *filling)
        return filling;
    if (auto earlier = EarlierSearchRules::remain(db); !earlier || *earlier)
        return earlier;
    for (const RecordType* type : config.types) {
        for (const auto& c : type->columns()) {
            if (!hasOption(c.options, ColumnOption::searchable))
                continue;
            auto missing = exists(db, QStringLiteral("SELECT 1 FROM %1 WHERE %2").arg(q(type->name()), missingFold(c)));
            if (!missing || *missing)
                return missing;
        }
        for (const auto& d : type->derivedColumns()) {
            auto missing =
                exists(db, QStringLiteral("SELECT 1 FROM %1 WHERE %2").arg(q(type->name()), missingDerived(d)));
            if (!missing || *missing)
                return missing;
        }
    }
    return false;
}

QString StoreUpgrade::indexedRowCondition(const QString& index, const QString& row)
{
    return QStringLiteral("%1.%2 <= coalesce(%3, %4)")
        .arg(row, pk(), filledUpTo(index))
        .arg(std::numeric_limits<qint64>::max());
}

Expected<std::optional<qint64>, StoreError> StoreUpgrade::unindexedAfter(SqliteDatabase& db, const RecordType& type,
                                                                         const QString& column)
{
    const int at = type.columnIndex(column);
    if (at < 0)
        return unexpected(StoreError{StoreError::Code::readFailed, 0, type.name() + QLatin1Char('.') + column});
    auto rows = db.query(QStringLiteral("SELECT min(\"done\") FROM %1 WHERE \"name\" IN (?, ?)").arg(q(tableName())),
                         {type.searchIndexTable(column), copiesNote(type, type.columns()[size_t(at)])});
    if (!rows)
        return unexpected(rows.error());
    const SqlValue after = rows->empty() || rows->front().empty() ? SqlValue() : rows->front().front();
    if (const auto* row = std::get_if<qint64>(&after))
        return std::optional<qint64>(*row);
    return std::optional<qint64>();
}

StoreUpgrade::Unindexed StoreUpgrade::unindexedCondition(const RecordColumn& column, const QString& folded,
                                                         qint64 after)
{
    // Compared with the row number alone, the rows the index holds are passed over without
    // being read.
    Unindexed unindexed;
    unindexed.sql =
        QStringLiteral("%1 > ? AND instr(coalesce(%2, %3(%4)), ?) > 0")
            .arg(pk(), q(RecordType::foldedColumn(column.name)), SearchText::sqlFunctionName(), q(column.name));
    unindexed.values = {after, folded};
    return unindexed;
}

Expected<bool, StoreError> StoreUpgrade::step(SqliteDatabase& db, const StoreConfiguration& config, Progress& progress)
{
    if (auto begun = db.begin(); !begun)
        return unexpected(begun.error());
    // The walks go on past the page only once it is saved: a page rolled back is done again.
    StoreUpgrade::Progress next = progress;
    auto more = pageOfWork(db, config, next);
    if (!more) {
        db.rollback();
        return more;
    }
    if (auto committed = db.commit(); !committed) {
        db.rollback();
        return unexpected(committed.error());
    }
    progress = std::move(next);
    return more;
}

void StoreUpgrade::Stop::ask()
{
    {
        std::lock_guard lock(m_mutex);
        m_asked = true;
    }
    m_asking.notify_all();
}

bool StoreUpgrade::Stop::waitFor(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    return m_asking.wait_for(lock, duration, [this] { return m_asked.load(); });
}

StoreUpgrade::StoreUpgrade(std::vector<StoreConfiguration> configurations, std::vector<bool> pendingStores,
                           std::function<void()> ended)
    : m_pending(pendingStores), m_running(true), m_stop(std::make_shared<Stop>())
{
    QObject::connect(&m_work, &QFutureWatcher<std::vector<bool>>::finished, [this, ended = std::move(ended)] {
        m_running = false;
        // Rows left (a file held by another writer too long) are still searched through
        // their text, until the next open takes them up.
        m_pending = m_work.result();
        if (ended)
            ended();
    });
    // The worker writes only what each computer makes for itself from the rows (search copies,
    // index entries, derived values): nothing for the change journal to send to the others.
    for (auto& config : configurations)
        config.journal.reset();
    const auto start = [this, configurations = std::move(configurations), pendingStores = std::move(pendingStores)] {
        m_work.setFuture(runPass([configurations, pendingStores, stop = m_stop] {
            return upgradeFiles(configurations, pendingStores, *stop);
        }));
    };
    // A store opened on the main thread (at a launch) is worked through once that thread is
    // back in its event loop: the window the launch shows meanwhile does not share the
    // processor with the worker.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QTimer::singleShot(0, &m_work, start);
    else
        start();
}

StoreUpgrade::~StoreUpgrade()
{
    m_stop->ask();
    m_work.disconnect();
    m_work.waitForFinished();
}

bool StoreUpgrade::pending(int storeIndex) const
{
    return storeIndex >= 0 && size_t(storeIndex) < m_pending.size() && m_pending[size_t(storeIndex)];
}

} // namespace tirn
