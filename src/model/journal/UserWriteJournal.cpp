#include "model/journal/UserWriteJournal.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/RunEnd.h"
#include "base/SerialQueue.h"
#include "base/SqliteDatabase.h"
#include "model/journal/PendingUserWrites.h"
#include "model/journal/UserWriteFile.h"
#include "model/journal/UserWriteSplices.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QFileInfo>

#include <algorithm>
#include <thread>
#include <utility>

namespace tirn {

namespace {

const QString logTag = QStringLiteral("FLOW");

bool isBusy(const StoreError& error)
{
    return (error.sqliteCode & 0xff) == 5; // SQLITE_BUSY
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Keys typed into a long text go into the store's file once the typing pauses, or once a moment
// while it goes on, rather than at every key: each would write the whole text there again.
constexpr qint64 typingPauseMs = 1000;
constexpr qint64 typingMomentMs = 5000;
// From this many bytes of values waiting.
constexpr qint64 longValuesBytes = 64 * 1024;

} // namespace

// One store file's journal: what goes to each thread, and how far each got.
struct UserWriteJournal::Store {
    QString filePath;
    qint64 handed = 0; // the last number given (under the journal's mutex)
    // Under the journal's mutex.
    // One newest value per record, in both: a write of a record that waits there takes the
    // earlier writes of it in (see `PendingUserWrites::keepTheNewest`).
    std::vector<UserWriteEntry> toFile;
    std::vector<UserWriteEntry> toStore;
    qint64 waitingSince = 0;      // when the oldest of them was handed (steady clock, ms)
    qint64 handedAt = 0;          // when the newest was
    qint64 durable = 0;           // every entry up to it is in the journal's file
    bool diskRefusesFile = false; // its disk refuses the journal's file
    qint64 applied = 0;           // every entry up to it is in the store's file
    std::map<std::pair<qint64, size_t>, qint64> committed;
    // The journal's thread only (or the caller's once the threads have ended).
    std::unique_ptr<UserWriteFile> file;
    // Journals of ended runs taken over, each holding its lock: their entries wait in `toStore`
    // under this journal's numbers, up to `through`, and each goes once the store's file holds
    // them; `ownThrough` in its own numbers. The store's thread only (or the caller's once the
    // threads have ended).
    struct TakenOver {
        UserWriteFile::Left left;
        qint64 through = 0;
        qint64 ownThrough = 0;
    };
    std::vector<TakenOver> takenOver;
    std::vector<UserWriteEntry> leftShown; // their writes, as the contexts show them (under the mutex)
    std::vector<UserWriteEntry> inFile;    // written there, not known to be in the store yet
    std::vector<UserWriteEntry::Fold> folds;
    UserWriteSplices splices; // the long texts it holds whole, and their changes
    qint64 dropped = 0;       // the entries up to it are gone from the file
    bool failing = false;
};

UserWriteJournal::UserWriteJournal(std::vector<StoreConfiguration> configurations,
                                   std::vector<UserWriteReplay::LeftWrites> left)
    : m_configurations(std::move(configurations))
{
    for (size_t i = 0; i < m_configurations.size(); ++i) {
        const StoreConfiguration& configuration = m_configurations[i];
        UserWriteReplay::LeftWrites taken = i < left.size() ? std::move(left[i]) : UserWriteReplay::LeftWrites{};
        auto store = std::make_unique<Store>();
        store->filePath = configuration.filePath;
        store->file = std::make_unique<UserWriteFile>(configuration.filePath, configuration.identity, taken.nextPlace,
                                                      taken.storeNamed);
        takeOver(*store, std::move(taken.journals));
        m_stores.push_back(std::move(store));
    }
    m_filesQueue = std::make_unique<SerialQueue>("user-writes");
    m_syncQueue = std::make_unique<SerialQueue>("user-writes-sync");
    m_storeQueue = std::make_unique<SerialQueue>("user-writes-db");
    // The files are made now, so that the first key typed costs no more than the next ones.
    m_filesQueue->async([this] {
        for (size_t index = 0; index < m_stores.size(); ++index)
            if (auto made = m_stores[index]->file->prepare(); !made)
                fileFailed(index, made.error());
    });
    // What runs that have ended left goes first, before anything of this run.
    scheduleStore();
}

UserWriteJournal::~UserWriteJournal()
{
    stop();
}

void UserWriteJournal::takeOver(Store& store, std::vector<UserWriteFile::Left> journals)
{
    for (UserWriteFile::Left& left : journals) {
        // Noted as written through its last entry, those left in its file included.
        qint64 ownThrough = left.lastSequence;
        for (UserWriteEntry& entry : left.entries) {
            ownThrough = std::max(ownThrough, entry.sequence);
            entry.sequence = ++store.handed;
            store.toStore.push_back(std::move(entry));
        }
        left.entries.clear();
        store.takenOver.push_back({std::move(left), store.handed, ownThrough});
    }
    if (store.toStore.empty())
        return;
    PendingUserWrites::keepTheNewest(store.toStore);
    store.leftShown = store.toStore;
    // Their own files keep them.
    store.durable = store.handed;
    store.waitingSince = store.handedAt = steadyMs();
}

bool UserWriteJournal::othersWaiting(const Store& store)
{
    return std::any_of(store.takenOver.begin(), store.takenOver.end(),
                       [](const Store::TakenOver& taken) { return taken.left.othersInFile; });
}

bool UserWriteJournal::othersWaiting() const
{
    return std::any_of(m_stores.begin(), m_stores.end(), [](const auto& store) { return othersWaiting(*store); });
}

std::vector<UserWriteEntry> UserWriteJournal::leftWrites(int storeIndex) const
{
    std::lock_guard lock(m_mutex);
    return m_stores[size_t(storeIndex)]->leftShown;
}

qint64 UserWriteJournal::submit(int storeIndex, std::vector<UserWrite> writes)
{
    Store& store = *m_stores[size_t(storeIndex)];
    qint64 sequence = 0;
    {
        std::lock_guard lock(m_mutex);
        sequence = ++store.handed;
        UserWriteEntry entry{sequence, Clock::now().toMSecsSinceEpoch(), std::move(writes)};
        const qint64 now = steadyMs();
        if (store.toStore.empty())
            store.waitingSince = now;
        store.handedAt = now;
        store.toFile.push_back(entry);
        PendingUserWrites::keepTheNewest(store.toFile);
        if (!m_stopped) {
            store.toStore.push_back(std::move(entry));
            PendingUserWrites::keepTheNewest(store.toStore);
        }
    }
    if (m_stopped) {
        // The threads are gone (the run is ending): written here, for the next open.
        writeFiles(true);
        (void)store.file->syncToDisk();
        debugLog(
            QStringLiteral("STORE enregistrement demandé après la fin du run, %1").arg(whereKept(storeIndex, sequence)),
            logTag);
        return sequence;
    }
    scheduleFiles();
    scheduleStore();
    return sequence;
}

qint64 UserWriteJournal::committedRow(int storeIndex, qint64 sequence, size_t position) const
{
    std::lock_guard lock(m_mutex);
    const auto& committed = m_stores[size_t(storeIndex)]->committed;
    const auto it = committed.find({sequence, position});
    return it == committed.end() ? 0 : it->second;
}

void UserWriteJournal::forgetCommittedRow(int storeIndex, qint64 sequence, size_t position)
{
    std::lock_guard lock(m_mutex);
    m_stores[size_t(storeIndex)]->committed.erase({sequence, position});
}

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

std::vector<qint64> UserWriteJournal::handedSoFar() const
{
    std::lock_guard lock(m_mutex);
    std::vector<qint64> handed;
    for (const auto& store : m_stores)
        handed.push_back(store->handed);
    return handed;
}

bool UserWriteJournal::holds(const std::vector<qint64>& handed) const
{
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < handed.size() && i < m_stores.size(); ++i) {
        if (m_stores[i]->applied < handed[i]) {
            m_hastened = true;
            return false;
        }
    }
    return true;
}

void UserWriteJournal::hasten() const
{
    std::lock_guard lock(m_mutex);
    m_hastened = true;
}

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
    m_syncQueue->async([this] {
        {
            std::lock_guard lock(m_mutex);
            m_syncScheduled = false;
        }
        for (const auto& store : m_stores)
            (void)store->file->syncToDisk();
    });
}

bool UserWriteJournal::typingGoesOn(const Store& store) const
{
    // Only while the journal's file takes every key, and never once the run is ending.
    if (store.toStore.empty() || store.diskRefusesFile || m_hastened || m_stopping || RunEnd::begun())
        return false;
    const qint64 now = steadyMs();
    return now - store.handedAt < typingPauseMs && now - store.waitingSince < typingMomentMs
        && PendingUserWrites::updatesOfLongTexts(store.toStore, longValuesBytes);
}

QString UserWriteJournal::whereKept(int storeIndex, qint64 through) const
{
    std::lock_guard lock(m_mutex);
    const Store& store = *m_stores[size_t(storeIndex)];
    return store.durable >= through || store.applied >= through
        ? QStringLiteral("gardé(s) dans le journal des écritures")
        : QStringLiteral("pas dans le journal des écritures, que le disque refuse : en mémoire seulement");
}

void UserWriteJournal::fileFailed(size_t index, const StoreError& error)
{
    Store& store = *m_stores[index];
    if (std::exchange(store.failing, true))
        return;
    {
        std::lock_guard lock(m_mutex);
        store.diskRefusesFile = true;
    }
    const QString folder = UserWriteFile::folder(store.filePath);
    const QString cause = UserWriteFile::refusalCause(folder, error);
    debugLog(QStringLiteral("STORE journal des écritures de %1 refusé par le disque (%2 : %3) : réessai")
                 .arg(QFileInfo(store.filePath).fileName(), cause, error.message),
             logTag);
    post([this, index, folder, cause] { Q_EMIT fileRefused(int(index), folder, cause); });
}

void UserWriteJournal::writeFiles(bool last)
{
    for (;;) {
        bool wrote = false;
        bool failed = false;
        {
            std::lock_guard lock(m_mutex);
            m_filesScheduled = false;
        }
        for (size_t index = 0; index < m_stores.size(); ++index) {
            Store& store = *m_stores[index];
            std::vector<UserWriteEntry> taken;
            qint64 applied = 0;
            {
                std::lock_guard lock(m_mutex);
                taken.assign(std::make_move_iterator(store.toFile.begin()),
                             std::make_move_iterator(store.toFile.end()));
                store.toFile.clear();
                applied = store.applied;
            }
            // What the store's file holds is not written again, and goes.
            std::erase_if(store.inFile, [applied](const UserWriteEntry& e) { return e.sequence <= applied; });
            std::erase_if(store.folds, [applied](const UserWriteEntry::Fold& f) { return f.intoSequence <= applied; });
            store.splices.forget(applied, store.inFile);
            const size_t before = store.inFile.size();
            for (UserWriteEntry& entry : taken) {
                if (entry.sequence > applied)
                    store.inFile.push_back(std::move(entry));
            }
            const qint64 newest = taken.empty() ? 0 : taken.back().sequence;
            const bool adding = store.inFile.size() > before;
            // Nothing to add, and nothing in the file to let go; or a disk that refuses the file,
            // which is asked again for what the store's file does not hold yet only.
            if (!adding && (store.failing || applied <= store.dropped || !store.file->isOpen())) {
                if (!store.failing)
                    store.dropped = std::max(store.dropped, applied);
                continue;
            }
            // A record typed into again and again keeps its newest values only.
            std::vector<UserWriteEntry::Fold> folds = UserWriteEntry::fold(store.inFile, false);
            PendingUserWrites::forgetFoldedValues(store.inFile);
            store.folds.insert(store.folds.end(), folds.begin(), folds.end());
            UserWriteFile::Change change;
            for (size_t i = before; i < store.inFile.size(); ++i)
                change.added.push_back(&store.inFile[i]);
            change.folds = store.folds;
            change.unapplied = &store.inFile;
            change.appliedThrough = applied;
            store.splices.plan(change);
            const auto written = store.file->write(change);
            store.splices.written(written.has_value());
            if (!written) {
                fileFailed(index, written.error());
                failed = true;
                // Taken again at the next attempt, with what came since; those folded whole into
                // later ones never were in the file, and are left out.
                std::lock_guard lock(m_mutex);
                for (size_t i = store.inFile.size(); i > before; --i)
                    if (!PendingUserWrites::foldedWhole(store.inFile[i - 1]))
                        store.toFile.insert(store.toFile.begin(), std::move(store.inFile[i - 1]));
                store.inFile.resize(before);
                continue;
            }
            if (store.failing) {
                debugLog(QStringLiteral("STORE journal des écritures de %1 de nouveau écrit")
                             .arg(QFileInfo(store.filePath).fileName()),
                         logTag);
                post([this, index] { Q_EMIT fileTakesWrites(int(index)); });
                std::lock_guard lock(m_mutex);
                store.diskRefusesFile = false;
            }
            store.failing = false;
            store.folds.clear();
            // Nothing refers to an entry folded whole any more: the file has what is left of it.
            std::erase_if(store.inFile, PendingUserWrites::foldedWhole);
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
        // The end does not wait for a disk that refuses the file.
        if (failed && (last || m_stopping))
            return;
        if (failed)
            for (int waited = 0; waited < 10 && !m_stopping; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        else if (!more)
            return;
    }
}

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
            // Tried again after a pause: a store that refuses them may go on refusing for long.
            if (m_leftJournals) {
                pause();
                continue;
            }
        }
        bool any = false;
        bool busy = false;
        bool later = false;
        for (size_t i = 0; i < m_stores.size() && !m_stopping; ++i) {
            Store& store = *m_stores[i];
            std::vector<UserWriteEntry> batch;
            qint64 through = 0;
            {
                std::lock_guard lock(m_mutex);
                if (typingGoesOn(store)) {
                    later = true;
                    continue;
                }
                batch.assign(store.toStore.begin(), store.toStore.end());
                through = batch.empty() ? store.applied : batch.back().sequence;
            }
            // The entries of journals taken over still in their files go with the next batch, or
            // on their own.
            const bool others = othersWaiting(store);
            if (batch.empty() && !others)
                continue;
            any = true;
            std::vector<std::pair<qint64, size_t>> published;
            auto publish = [&](const UserWriteReplay::Applied& applied) {
                std::lock_guard lock(m_mutex);
                for (const UserWriteReplay::EntryOutcome& entry : applied.entries) {
                    const UserWriteEntry* asked = nullptr;
                    for (const UserWriteEntry& e : batch)
                        if (e.sequence == entry.sequence)
                            asked = &e;
                    for (size_t p = 0; asked && p < entry.writes.size() && p < asked->writes.size(); ++p) {
                        if (asked->writes[p].kind == UserWrite::Kind::insert && entry.writes[p].rowID > 0) {
                            store.committed[{entry.sequence, p}] = entry.writes[p].rowID;
                            published.emplace_back(entry.sequence, p);
                        }
                    }
                }
            };
            // The journals taken over whose entries the batch carries are noted as written with it.
            std::vector<UserWriteReplay::Carried> carried;
            for (const Store::TakenOver& taken : store.takenOver)
                if (taken.through <= through)
                    carried.push_back({UserWriteFile::nameOf(taken.left.path), taken.ownThrough, &taken.left});
            auto outcome =
                UserWriteReplay::apply(m_writer->mainContext(), int(i), store.file->name(), batch, publish, carried);
            if (!outcome) {
                {
                    std::lock_guard lock(m_mutex);
                    for (const auto& key : published)
                        store.committed.erase(key);
                }
                if (isBusy(outcome.error())) {
                    busy = true;
                    if (!m_storeHeldSaid && !m_stopping)
                        debugLog(QStringLiteral("STORE %1 tenu par un autre écrivain : %2 enregistrement(s) en "
                                                "attente, %3")
                                     .arg(QFileInfo(store.filePath).fileName())
                                     .arg(batch.size())
                                     .arg(whereKept(int(i), through)),
                                 logTag);
                    m_storeHeldSaid = true;
                    continue;
                }
                const QString message = outcome.error().message;
                debugLog(QStringLiteral("STORE %1 refuse des écritures (%2) : %3, réessai")
                             .arg(QFileInfo(store.filePath).fileName(), message, whereKept(int(i), through)),
                         logTag);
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
            std::erase_if(store.takenOver, [through](Store::TakenOver& taken) {
                if (taken.through > through)
                    return false;
                taken.left.db.reset();
                UserWriteFile::remove(taken.left.path);
                return true;
            });
            {
                std::lock_guard lock(m_mutex);
                if (store.takenOver.empty())
                    store.leftShown.clear();
                std::erase_if(store.toStore, [through](const UserWriteEntry& e) { return e.sequence <= through; });
                if (std::all_of(m_stores.begin(), m_stores.end(), [](const auto& s) { return s->toStore.empty(); }))
                    m_hastened = false;
                store.applied = std::max(store.applied, through);
            }
            const QStringList othersTypes = outcome->othersTypeNames;
            post([this, i, done = std::move(*outcome)] {
                Q_EMIT applied(int(i), done);
                Q_EMIT progressed();
            });
            if (others) {
                if (!othersTypes.isEmpty())
                    post([this, othersTypes] { Q_EMIT leftJournalsApplied(othersTypes); });
                if (!m_leftJournals && !othersWaiting())
                    post([this] { Q_EMIT leftJournalsDone(); });
            }
            // The journal's file lets them go.
            scheduleFiles();
        }
        if (later && !any && !busy) {
            for (int waited = 0; waited < 2 && !m_stopping; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            continue;
        }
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
    m_stopped = true;
    for (auto& store : m_stores) {
        if (store->file->isOpen())
            (void)store->file->syncToDisk();
        bool empty = false;
        {
            std::lock_guard lock(m_mutex);
            empty = store->applied >= store->handed && store->toFile.empty();
        }
        store->file->close(empty);
        // The journals taken over stay for the next open, their locks let go.
        store->takenOver.clear();
    }
}

} // namespace tirn
