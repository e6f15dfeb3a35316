#pragma once

#include "base/Expected.h"
#include "base/SqlValue.h"
#include "base/StoreError.h"
#include "model/store/StoreConfiguration.h"

#include <QFutureWatcher>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tirn {

class ModelContainer;
struct RecordColumn;
class RecordType;
class SqliteDatabase;

// What a store file written by an earlier version still lacks, brought in after the store
// opens rather than before the window: the folded copies of its searchable texts, their
// trigram indexes, and the derived values. A whole history takes tens of seconds, so the
// open only makes the schema (columns, empty indexes) and notes what is left; a worker then
// works through it a page of rows at a time over a connection of its own, each page in a
// transaction of its own, and a store closed or killed meanwhile takes up the work at its
// next open where the last saved page left it.
//
// A trigram index made over rows that already exist is filled in row order: a table of the
// file keeps, for each such index, the last row it holds, and the plain indexes still to make
// over a long history (each in one statement, a pass over the table). The index's triggers
// keep only the rows up to there in step; the rows past it are searched through their text
// meanwhile (`unindexedCondition`), so a search finds them as it will once the index holds
// them, and reads only them: the rows the index holds cost a search no read. Rows whose copy
// a writer left out, under an index that holds every row, are noted the same way (the last
// row the walk that folds them has passed), so a search reads only the rows past it.
class StoreUpgrade {
public:
    // Rows of one page: enough to go fast, few enough that a save of the window waits little.
    static constexpr int pageSize = 100;

    static QString tableName() { return QStringLiteral("_StoreUpgrade"); }

    // Inside the transaction that prepares a store file: makes the table of progress.
    static Expected<void, StoreError> prepare(SqliteDatabase& db);
    // Inside that transaction, for a trigram index just made over `type`'s table: when the
    // table holds rows, the index is to be filled from its first row.
    static Expected<void, StoreError> noteNewIndex(SqliteDatabase& db, const RecordType& type, const QString& index);
    // Inside that transaction: the index `name` (one of `TableIndexes`) is to be made after the open.
    static Expected<void, StoreError> noteIndexToMake(SqliteDatabase& db, const QString& name);
    // Inside that transaction: whether the file has work left (cheap: indexed look-ups). Rows
    // of a searchable column that lack their copy where no index is being filled are noted for
    // the searches meanwhile.
    static Expected<bool, StoreError> pending(SqliteDatabase& db, const StoreConfiguration& config);
    // The condition under which an index trigger keeps the index in step for the row `row`
    // ("new" or "old"): always, once the index is filled.
    static QString indexedRowCondition(const QString& index, const QString& row);

    // The row past which a searchable column's rows may lack their folded copy or their index
    // entry (the upgrade has not reached them yet), or nothing once the index holds every row.
    // A read connection may ask; disk.
    static Expected<std::optional<qint64>, StoreError> unindexedAfter(SqliteDatabase& db, const RecordType& type,
                                                                      const QString& column);
    // The rows past `after` whose text holds `folded`, read through their copy or their text,
    // and the values that condition binds, for a fetch.
    struct Unindexed {
        QString sql;
        std::vector<SqlValue> values;
    };
    static Unindexed unindexedCondition(const RecordColumn& column, const QString& folded, qint64 after);

    // Works through every file of `pendingStores` on a worker, from the next turn of the event
    // loop when made on the main thread; ends by calling `ended` on the thread that made it
    // (the container's).
    StoreUpgrade(std::vector<StoreConfiguration> configurations, std::vector<bool> pendingStores,
                 std::function<void()> ended);
    // Stops after the page under way (what is saved stays saved), without waiting out a
    // pause between attempts or another writer's hold on the file: the next open goes on.
    ~StoreUpgrade();
    StoreUpgrade(const StoreUpgrade&) = delete;
    StoreUpgrade& operator=(const StoreUpgrade&) = delete;

    // Whether the store at `storeIndex` still has rows to bring in (or had, when the upgrade
    // gave up on a file another writer held too long). Main thread.
    bool pending(int storeIndex) const;
    bool running() const { return m_running; }

    // One page of a file's work, in a transaction of its own; false once nothing is left.
    // Worker; disk.
    struct Progress {
        qint64 folded = 0;
        qint64 indexed = 0;
        qint64 derived = 0;
        // The last row looked at, by searchable column and by derived column: never read twice
        // in a run.
        std::vector<qint64> foldedAfter;
        std::vector<qint64> derivedAfter;
    };
    static Expected<bool, StoreError> step(SqliteDatabase& db, const StoreConfiguration& config, Progress& progress);

    // Tests: called on the worker after each saved page, with the number of pages saved in
    // this run and the flag that asks the upgrade to stop.
    using AfterPage = std::function<void(qint64 pagesSaved, const std::atomic<bool>& stop)>;
    static void setAfterPageForTesting(AfterPage afterPage);

    // The upgrade's request to stop, which ends its waits at once. Any thread.
    class Stop {
    public:
        void ask();
        bool asked() const { return m_asked; }
        const std::atomic<bool>& flag() const { return m_asked; }
        // Waits `duration`, or less when a stop is asked meanwhile; whether one was.
        bool waitFor(std::chrono::milliseconds duration);

    private:
        std::atomic<bool> m_asked{false};
        std::mutex m_mutex;
        std::condition_variable m_asking;
    };

private:
    std::vector<bool> m_pending;
    bool m_running = false;
    std::shared_ptr<Stop> m_stop;
    QFutureWatcher<std::vector<bool>> m_work; // by store: work left
};

} // namespace tirn
