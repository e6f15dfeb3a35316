/*
 * Numbers the writes handed to it, store by store, and sends each entry down two paths: one queue
 * puts it in the store's journal file, another applies it to the store itself, and a third flushes
 * the journal files to disk. Entries wait in `toFile` and `toStore`; the counters `handed`,
 * `durable` and `applied` tell how far each path got, and m_mutex guards these counters and lists.
 * Once an entry is applied, the journal file can drop it. Signals are posted back to this object's
 * thread.
 */
#include "model/UserWriteJournal.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/SerialQueue.h"
#include "base/SqliteDatabase.h"
#include "model/ModelContainer.h"
#include "model/ModelContext.h"
#include "model/UserWriteFile.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPromise>

#include <algorithm>
#include <thread>

namespace tirn {

namespace {

const QString logTag = QStringLiteral("FLOW");

// How long the store's thread waits for another writer before it says so, and tries again.
constexpr int storeBusyWaitMs = 2000;

bool isBusy(const StoreError& error)
{
    // The low byte of an SQLite result is its primary code and the rest refines it: 517 (busy on a
    // stale snapshot) & 0xff gives 5, so the extended busy codes count as busy too.
    return (error.sqliteCode & 0xff) == 5; // SQLITE_BUSY
}

} // namespace

// One store file's journal: what goes to each thread, and how far each got.
struct UserWriteJournal::Store {
    QString filePath;
    qint64 handed = 0; // the last number given (under the journal's mutex)
    // Under the journal's mutex.
    std::deque<UserWriteEntry> toFile;
    // In ascending sequence, as is `toFile`. An entry stays here until the store has it, so a
    // failed attempt has nothing to put back.
    std::deque<UserWriteEntry> toStore;
    // Can be behind `applied`: an entry the store took first needs no place in the journal's file.
    qint64 durable = 0; // every entry up to it is in the journal's file
    qint64 applied = 0; // every entry up to it is in the store's file
    // Rows given to inserts, by entry number and position in the entry, from the moment apply()
    // reports them until forgetCommittedRow().
    std::map<std::pair<qint64, size_t>, qint64> committed;
    // The journal's thread only (or the caller's once the threads have ended).
    std::unique_ptr<UserWriteFile> file;
    std::vector<UserWriteEntry> inFile; // written there, not known to be in the store yet
    // Folds made in `inFile` but not written out yet; they outlive a failed write and go with the
    // next one.
    std::vector<UserWriteEntry::Fold> folds;
    qint64 dropped = 0; // the entries up to it are gone from the file
    // The last write of the file failed. That is logged once, and the next pass writes even if it
    // has nothing to add.
    bool failing = false;
};

// The three queues exist before scheduleStore() runs, because the store's path calls
// scheduleFiles() once an entry is applied. The preparation is the first work on the files' queue,
// so it comes before any write there.
UserWriteJournal::UserWriteJournal(std::vector<StoreConfiguration> configurations)
    : m_configurations(std::move(configurations))
{
    for (const StoreConfiguration& configuration : m_configurations) {
        auto store = std::make_unique<Store>();
        store->filePath = configuration.filePath;
        store->file = std::make_unique<UserWriteFile>(configuration.filePath, configuration.identity);
        m_stores.push_back(std::move(store));
    }
    m_filesQueue = std::make_unique<SerialQueue>("user-writes");
    m_syncQueue = std::make_unique<SerialQueue>("user-writes-sync");
    m_storeQueue = std::make_unique<SerialQueue>("user-writes-db");
    // The files are made now, so that the first key typed costs no more than the next ones.
    m_filesQueue->async([this] {
        for (auto& store : m_stores)
            if (auto made = store->file->prepare(); !made)
                debugLog(QStringLiteral("STORE journal des écritures de %1 pas encore fait (%2)")
                             .arg(QFileInfo(store->filePath).fileName(), made.error().message),
                         logTag);
    });
    // What runs that have ended left goes first, before anything of this run.
    scheduleStore();
}

UserWriteJournal::~UserWriteJournal()
{
    stop();
}

// The number is given and the entry queued under one lock, so both lists stay in ascending order;
// writeStore() relies on this when it takes the last entry's number for the whole batch. The
// file's list gets a copy and the store's the original. After stop() nothing would drain
// `toStore`, so it is left out.
qint64 UserWriteJournal::submit(int storeIndex, std::vector<UserWrite> writes)
{
    Store& store = *m_stores[size_t(storeIndex)];
    qint64 sequence = 0;
    {
        std::lock_guard lock(m_mutex);
        sequence = ++store.handed;
        UserWriteEntry entry{sequence, Clock::now().toMSecsSinceEpoch(), std::move(writes)};
        store.toFile.push_back(entry);
        if (!m_stopped)
            store.toStore.push_back(std::move(entry));
    }
    if (m_stopped) {
        // The threads are gone (the run is ending): written here, for the next open.
        writeFiles(true);
        (void)store.file->syncToDisk();
        debugLog(
            QStringLiteral("STORE enregistrement demandé après la fin du run, gardé dans le journal des écritures"),
            logTag);
        return sequence;
    }
    scheduleFiles();
    scheduleStore();
    return sequence;
}

// `position` is the index of the insert among the entry's writes. Gives 0 while the row is unknown
// or once it is forgotten; rows are noted only when above 0, so 0 cannot be mistaken for one.
qint64 UserWriteJournal::committedRow(int storeIndex, qint64 sequence, size_t position) const
{
    std::lock_guard lock(m_mutex);
    const auto& committed = m_stores[size_t(storeIndex)]->committed;
    const auto it = committed.find({sequence, position});
    return it == committed.end() ? 0 : it->second;
}

// Forgetting a row that was not noted does nothing.
void UserWriteJournal::forgetCommittedRow(int storeIndex, qint64 sequence, size_t position)
{
    std::lock_guard lock(m_mutex);
    m_stores[size_t(storeIndex)]->committed.erase({sequence, position});
}

// Sums over the stores. With handed 10, durable 8 and applied 5, `waiting` gains 5 and `unsafe` 2;
// were applied 9, `unsafe` would gain 1, since being in either file is enough.
UserWriteJournal::State UserWriteJournal::state() const
{
    std::lock_guard lock(m_mutex);
    State state;
    for (const auto& store : m_stores) {
        state.handed += int(store->handed);
        state.waiting += int(store->handed - store->applied);
        state.unsafe += int(store->handed - std::max(store->durable, store->applied));
    }
    return state;
}

// One mark per store, in the order of m_stores, to give to holds() later.
std::vector<qint64> UserWriteJournal::handedSoFar() const
{
    std::lock_guard lock(m_mutex);
    std::vector<qint64> handed;
    for (const auto& store : m_stores)
        handed.push_back(store->handed);
    return handed;
}

// True once each store has applied up to its mark: marks {4, 2} against applied {4, 1} give false.
// Being in the journal's file does not count. The shorter of the two lengths is compared, so an
// empty vector gives true.
bool UserWriteJournal::holds(const std::vector<qint64>& handed) const
{
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < handed.size() && i < m_stores.size(); ++i) {
        if (m_stores[i]->applied < handed[i])
            return false;
    }
    return true;
}

// Finishes at the next `progressed`, whatever it was about, so a caller must check its own
// condition again afterwards. The connection's lambda holds the promise: if this object goes
// first, the promise is destroyed unfinished and the future ends cancelled.
QFuture<void> UserWriteJournal::nextProgress()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    connect(
        this, &UserWriteJournal::progressed, this, [promise] { promise->finish(); }, Qt::SingleShotConnection);
    return future;
}

// One pass at most waits to start: ten submits before it begins cost one pass. writeFiles() lowers
// the flag before it takes entries, so one pushed after the take can queue another pass.
void UserWriteJournal::scheduleFiles()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_filesScheduled)
            return;
        m_filesScheduled = true;
    }
    m_filesQueue->async([this] { writeFiles(false); });
}

// Unlike the files' flag, this one stays up for as long as writeStore() runs.
void UserWriteJournal::scheduleStore()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_storeScheduled || m_stopping)
            return;
        m_storeScheduled = true;
    }
    m_storeQueue->async([this] { writeStore(); });
}

void UserWriteJournal::scheduleSync()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_syncScheduled)
            return;
        m_syncScheduled = true;
    }
    // The flag goes down before the flush starts: what is written to a file during the flush may
    // miss it, and must be able to ask for another.
    m_syncQueue->async([this] {
        {
            std::lock_guard lock(m_mutex);
            m_syncScheduled = false;
        }
        for (const auto& store : m_stores)
            (void)store->file->syncToDisk();
    });
}

// Queued even when called from this object's own thread, so the signals are emitted from its event
// loop, in the order of the calls.
void UserWriteJournal::post(std::function<void()> onMainThread)
{
    QMetaObject::invokeMethod(this, std::move(onMainThread), Qt::QueuedConnection);
}

// Runs on the files' queue, or on the caller's thread once the queues have ended. With `last`, a
// failed write ends the pass instead of being tried again.
void UserWriteJournal::writeFiles(bool last)
{
    for (;;) {
        bool wrote = false;
        bool failed = false;
        {
            std::lock_guard lock(m_mutex);
            m_filesScheduled = false;
        }
        for (auto& owned : m_stores) {
            Store& store = *owned;
            std::vector<UserWriteEntry> taken;
            qint64 applied = 0;
            {
                std::lock_guard lock(m_mutex);
                taken.assign(std::make_move_iterator(store.toFile.begin()),
                             std::make_move_iterator(store.toFile.end()));
                store.toFile.clear();
                // Read under the same lock as the take: the store may already have some of the
                // entries taken, and those skip the file.
                applied = store.applied;
            }
            // What the store's file holds is not written again, and goes.
            std::erase_if(store.inFile, [applied](const UserWriteEntry& e) { return e.sequence <= applied; });
            std::erase_if(store.folds, [applied](const UserWriteEntry::Fold& f) { return f.intoSequence <= applied; });
            const size_t before = store.inFile.size();
            for (UserWriteEntry& entry : taken) {
                if (entry.sequence > applied)
                    store.inFile.push_back(std::move(entry));
            }
            // 0 when nothing was taken, which leaves the max() on `durable` without effect.
            const qint64 newest = taken.empty() ? 0 : taken.back().sequence;
            const bool adding = store.inFile.size() > before;
            // Nothing to add, and nothing in the file to let go.
            if (!adding && !store.failing && (applied <= store.dropped || !store.file->isOpen())) {
                store.dropped = std::max(store.dropped, applied);
                continue;
            }
            // A record typed into again and again keeps its newest values only.
            std::vector<UserWriteEntry::Fold> folds = UserWriteEntry::fold(store.inFile, false);
            store.folds.insert(store.folds.end(), folds.begin(), folds.end());
            UserWriteFile::Change change;
            // These pointers into `inFile` hold because nothing resizes it until write() returns.
            // The indexes from `before` on count on fold() leaving the entries in their places.
            for (size_t i = before; i < store.inFile.size(); ++i)
                change.added.push_back(&store.inFile[i]);
            change.folds = store.folds;
            change.unapplied = &store.inFile;
            change.appliedThrough = applied;
            if (auto written = store.file->write(change); !written) {
                if (!store.failing)
                    debugLog(QStringLiteral("STORE journal des écritures de %1 non écrit (%2) : réessai")
                                 .arg(QFileInfo(store.filePath).fileName(), written.error().message),
                             logTag);
                store.failing = true;
                failed = true;
                // Taken again at the next attempt, with what came since.
                std::lock_guard lock(m_mutex);
                // From last to first, so that the order holds: with 7 and 8 to put back and 9 come
                // since, 8 then 7 go to the front and the list reads 7, 8, 9.
                for (size_t i = store.inFile.size(); i > before; --i)
                    store.toFile.push_front(std::move(store.inFile[i - 1]));
                store.inFile.resize(before);
                continue;
            }
            store.failing = false;
            store.folds.clear();
            store.dropped = applied;
            wrote = true;
            std::lock_guard lock(m_mutex);
            store.durable = std::max(store.durable, newest);
        }
        if (wrote) {
            // On the disk itself a moment later, while this thread takes the next writes.
            if (m_syncQueue)
                scheduleSync();
            post([this] { Q_EMIT progressed(); });
        }
        bool more = false;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& store : m_stores)
                more = more || !store->toFile.empty();
        }
        // The entries stay in `toFile`, from which stop() sees that the file must not be closed as
        // empty.
        if (failed && last)
            return;
        if (failed)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        else if (!more)
            return;
    }
}

// Returns true when no journal of an ended run waits any more. A stop halfway gives false, because
// the stores after it were not looked at. The changed types are announced once, sorted and without
// duplicates.
bool UserWriteJournal::applyLeftJournals()
{
    int waiting = 0;
    QStringList types;
    for (size_t i = 0; i < m_configurations.size() && !m_stopping; ++i) {
        const UserWriteReplay::LeftJournals left = UserWriteReplay::applyLeftJournals(m_writer->mainContext(), int(i));
        waiting += left.waiting;
        for (const QString& type : left.typeNames)
            if (!types.contains(type))
                types << type;
    }
    if (!types.isEmpty()) {
        types.sort();
        post([this, types] { Q_EMIT leftJournalsApplied(types); });
    }
    return waiting == 0 && !m_stopping;
}

// Twenty slices of 50 ms, one second in all, so that a stop is noticed within about one slice.
void UserWriteJournal::pause()
{
    for (int waited = 0; waited < 20 && !m_stopping; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Opens the writing container at the first call that succeeds and keeps it until stop(). It runs
// on the store's queue, where the connections are closed too.
bool UserWriteJournal::openWriter()
{
    if (m_writer)
        return true;
    auto opened = ModelContainer::openWriter(m_configurations);
    if (!opened) {
        debugLog(QStringLiteral("STORE écritures gardées dans leur journal : magasin inaccessible (%1)")
                     .arg(opened.error().message),
                 logTag);
        return false;
    }
    m_writer = *opened;
    for (size_t i = 0; i < m_configurations.size(); ++i) {
        SqliteDatabase& db = m_writer->database(int(i));
        db.setBusyTimeout(storeBusyWaitMs);
        // stop() raises m_stopping, which lets a wait for another writer end before its 2000 ms
        // are over.
        db.giveUpWaitingWhen([this] { return m_stopping.load(); });
    }
    return true;
}

// Goes on until a whole turn over the stores finds nothing to apply, or until a stop. A turn gives
// a store its waiting entries as one batch; a batch that fails is tried again whole, with what
// came since.
void UserWriteJournal::writeStore()
{
    while (!m_stopping) {
        if (!openWriter()) {
            pause();
            continue;
        }
        // Older writes, left by a run that has ended, go in before any of this one's.
        if (m_leftJournals) {
            m_leftJournals = !applyLeftJournals();
            if (m_leftJournals)
                continue;
        }
        bool any = false;
        bool busy = false;
        for (size_t i = 0; i < m_stores.size() && !m_stopping; ++i) {
            Store& store = *m_stores[i];
            std::vector<UserWriteEntry> batch;
            {
                std::lock_guard lock(m_mutex);
                batch.assign(store.toStore.begin(), store.toStore.end());
            }
            if (batch.empty())
                continue;
            any = true;
            // The keys this attempt puts in `committed`, to take them back if it ends in an error.
            std::vector<std::pair<qint64, size_t>> published;
            // Called from apply(), so that the row of a new record can be known before the
            // `applied` signal reaches the main thread. If entry 12 holds an update then an insert
            // that got row 40, {12, 1} maps to 40.
            auto publish = [&](const UserWriteReplay::Applied& applied) {
                std::lock_guard lock(m_mutex);
                for (const UserWriteReplay::EntryOutcome& entry : applied.entries) {
                    const UserWriteEntry* asked = nullptr;
                    for (const UserWriteEntry& e : batch)
                        if (e.sequence == entry.sequence)
                            asked = &e;
                    // Stops at the shorter list, and does nothing for an entry that is not in the
                    // batch.
                    for (size_t p = 0; asked && p < entry.writes.size() && p < asked->writes.size(); ++p) {
                        if (asked->writes[p].kind == UserWrite::Kind::insert && entry.writes[p].rowID > 0) {
                            store.committed[{entry.sequence, p}] = entry.writes[p].rowID;
                            published.emplace_back(entry.sequence, p);
                        }
                    }
                }
            };
            auto outcome = UserWriteReplay::apply(m_writer->mainContext(), int(i), store.file->name(), batch, publish);
            if (!outcome) {
                {
                    std::lock_guard lock(m_mutex);
                    for (const auto& key : published)
                        store.committed.erase(key);
                }
                // Another writer holding the file is not reported as a refusal. The batch stays
                // queued and the loop comes round without pause(), the waiting being left to the
                // connection's busy timeout.
                if (isBusy(outcome.error())) {
                    busy = true;
                    if (!m_storeHeldSaid && !m_stopping)
                        debugLog(QStringLiteral("STORE %1 tenu par un autre écrivain : %2 enregistrement(s) gardé(s) "
                                                "dans le journal des écritures en attendant")
                                     .arg(QFileInfo(store.filePath).fileName())
                                     .arg(batch.size()),
                                 logTag);
                    m_storeHeldSaid = true;
                    continue;
                }
                const qint64 through = batch.back().sequence;
                const QString message = outcome.error().message;
                debugLog(QStringLiteral("STORE %1 refuse des écritures (%2) : gardées dans leur journal, réessai")
                             .arg(QFileInfo(store.filePath).fileName(), message),
                         logTag);
                // The order counts: a listener notes the refusal first, and whoever waits on
                // nextProgress() then finds it noted.
                post([this, i, through, message] {
                    Q_EMIT refused(int(i), through, message);
                    Q_EMIT progressed();
                });
                pause();
                continue;
            }
            if (m_storeHeldSaid)
                debugLog(QStringLiteral("STORE %1 libre : enregistrements du journal des écritures faits")
                             .arg(QFileInfo(store.filePath).fileName()),
                         logTag);
            m_storeHeldSaid = false;
            const qint64 through = batch.back().sequence;
            {
                // Entries submitted during the apply stay: with a batch of 5 and 6, and 7 come
                // since, 5 and 6 leave and `applied` becomes 6.
                std::lock_guard lock(m_mutex);
                while (!store.toStore.empty() && store.toStore.front().sequence <= through)
                    store.toStore.pop_front();
                store.applied = std::max(store.applied, through);
            }
            // Here too the outcome goes before `progressed`, so that a waiter woken by it sees the
            // entries already adopted.
            post([this, i, done = std::move(*outcome)] {
                Q_EMIT applied(int(i), done);
                Q_EMIT progressed();
            });
            // The journal's file lets them go.
            scheduleFiles();
        }
        // The last look at the lists and the lowering of the flag share one lock. A submit() comes
        // either before, and is seen, or after, and schedules a new run; with two locks an entry
        // could slip between them and stay with no run to take it.
        if (!any && !busy) {
            std::lock_guard lock(m_mutex);
            bool more = false;
            for (const auto& store : m_stores)
                more = more || !store->toStore.empty();
            if (!more) {
                m_storeScheduled = false;
                return;
            }
        }
    }
    std::lock_guard lock(m_mutex);
    m_storeScheduled = false;
}

// The queues end in a fixed order: the store's work schedules passes on the files' queue, and a
// pass schedules flushes on the third, so each must outlive the one that feeds it. Resetting a
// queue is counted on to finish what it holds first. A second call returns at once.
void UserWriteJournal::stop()
{
    if (m_stopped)
        return;
    m_stopping = true;
    // The store's thread gives up its wait for the file, and its connections close there.
    m_storeQueue->async([this] { m_writer.reset(); });
    m_storeQueue.reset();
    // The journal's thread writes what it still holds, then lets what the store holds go; the
    // disk has it all before the files close.
    m_filesQueue->async([this] { writeFiles(true); });
    m_filesQueue.reset();
    m_syncQueue.reset();
    // Set when no queue is left: from now on submit() writes on its caller's thread.
    m_stopped = true;
    for (auto& store : m_stores) {
        if (store->file->isOpen())
            (void)store->file->syncToDisk();
        bool empty = false;
        {
            std::lock_guard lock(m_mutex);
            // True when the store has all that was handed and nothing waits for the file, as with
            // handed 9 and applied 9. With applied 8, close() is told that the file is not empty.
            empty = store->applied >= store->handed && store->toFile.empty();
        }
        store->file->close(empty);
    }
}

} // namespace tirn
