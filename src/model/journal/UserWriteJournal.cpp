#include "model/journal/UserWriteJournal.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/RunEnd.h"
#include "base/SerialQueue.h"
#include "base/SqliteDatabase.h"
#include "model/journal/PendingUserWrites.h"
#include "model/journal/UserWriteFile.h"
#include "model/journal/UserWriteJournalStore.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QFileInfo>

#include <algorithm>
#include <thread>
#include <utility>

namespace tirn {

namespace {

const QString logTag = QStringLiteral("FLOW");

} // namespace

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
    bool isNumber = false;
    const int delay = qEnvironmentVariableIntValue("TIRN_USER_WRITES_FILE_DELAY_MS", &isNumber);
    if (isNumber && delay > 0 && delay <= 10000)
        m_filesDelayMs = delay;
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
    // The contexts read the texts of the store before these go in, those still in their files
    // only included.
    if (!store.takenOver.empty())
        store.leftJournalsWrote = true;
    if (store.toStore.empty())
        return;
    PendingUserWrites::keepTheNewest(store.toStore);
    store.leftShown = store.toStore;
    // Their own files keep them.
    store.durable = store.handed;
    store.waitingSince = store.handedAt = Store::steadyMs();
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

qint64 UserWriteJournal::submit(int storeIndex, std::vector<UserWrite> writes, std::vector<StoredText> stored)
{
    Store& store = *m_stores[size_t(storeIndex)];
    qint64 sequence = 0;
    {
        std::lock_guard lock(m_mutex);
        sequence = ++store.handed;
        UserWriteEntry entry{sequence, Clock::now().toMSecsSinceEpoch(), std::move(writes)};
        for (StoredText& text : stored) {
            const auto known = std::find_if(store.stored.begin(), store.stored.end(),
                                            [&](const StoredText& t) { return t.key == text.key; });
            if (known != store.stored.end())
                *known = std::move(text);
            else
                store.stored.push_back(std::move(text));
        }
        const qint64 now = Store::steadyMs();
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

void UserWriteJournal::passBegins()
{
    if (m_stopped)
        return;
    {
        std::lock_guard lock(m_mutex);
        ++m_passes;
    }
    // What the journal's file writes as changes of the store's texts goes in whole now.
    scheduleFiles();
}

void UserWriteJournal::passEnds()
{
    std::lock_guard lock(m_mutex);
    if (m_passes > 0)
        --m_passes;
}

UserWriteSplices::News UserWriteJournal::newsFor(Store& store) const
{
    UserWriteSplices::News news;
    news.taken = store.taken;
    news.notKept = store.notKept;
    news.applied = store.applied;
    news.onlyThisJournal = m_passes == 0 && m_leftJournalsGone && !store.leftJournalsWrote;
    return news;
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
    // Queued under the mutex: the journal's thread asks for the store's too, and `stop` says
    // under it that the end has begun before that thread goes.
    std::lock_guard lock(m_mutex);
    if (m_storeScheduled || m_stopping)
        return;
    m_storeScheduled = true;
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
    // What waits for the store's file no longer waits for this one.
    scheduleStore();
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
        if (m_filesDelayMs > 0 && !last && !m_stopping)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_filesDelayMs));
        {
            std::lock_guard lock(m_mutex);
            m_filesScheduled = false;
        }
        for (size_t index = 0; index < m_stores.size(); ++index) {
            Store& store = *m_stores[index];
            std::vector<UserWriteEntry> taken;
            std::vector<StoredText> stored;
            UserWriteSplices::News news;
            {
                std::lock_guard lock(m_mutex);
                taken.assign(std::make_move_iterator(store.toFile.begin()),
                             std::make_move_iterator(store.toFile.end()));
                store.toFile.clear();
                stored = std::exchange(store.stored, {});
                // Read with the entries: what the store's thread took before them is what they
                // are written from.
                news = newsFor(store);
            }
            const qint64 applied = news.applied;
            for (const StoredText& text : stored)
                store.splices.learnStored(text.key, text.record, text.column, text.text);
            // What the store's file holds is not written again, and goes.
            std::erase_if(store.inFile, [applied](const UserWriteEntry& e) { return e.sequence <= applied; });
            std::erase_if(store.folds, [applied](const UserWriteEntry::Fold& f) { return f.intoSequence <= applied; });
            const size_t before = store.inFile.size();
            for (UserWriteEntry& entry : taken) {
                if (entry.sequence > applied)
                    store.inFile.push_back(std::move(entry));
            }
            const qint64 newest = taken.empty() ? 0 : taken.back().sequence;
            const bool adding = store.inFile.size() > before;
            // A disk that refuses the file is asked again for what the store's file does not
            // hold yet only.
            if (!adding && (store.failing || !store.file->isOpen())) {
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
            store.splices.plan(change, news);
            // Nothing to add, nor to write whole again: what the store's file took leaves this one
            // with the next entries (the store never takes an entry twice, so only the file's
            // size waits for it), a key costing the file one write, not two.
            if (!adding && change.wholeAgain.empty()) {
                store.splices.written(false);
                continue;
            }
            const auto written = store.file->write(change);
            store.splices.written(written.has_value());
            if (!written) {
                // What the store's file takes meanwhile never goes into this one.
                store.splices.forgetAll();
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
            // What the journal's thread took in lets its texts go, once the store's file holds them.
            std::erase_if(store.taken, [&news](const auto& t) {
                const auto read = news.taken.find(t.first);
                return read != news.taken.end() && read->second.sequence == t.second.sequence
                    && t.second.sequence <= news.applied;
            });
            std::erase_if(store.notKept, [&news](const auto& n) {
                const auto read = news.notKept.find(n.first);
                return read != news.notKept.end() && read->second == n.second;
            });
        }
        if (wrote) {
            // The store's thread takes what the file now holds.
            scheduleStore();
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

void UserWriteJournal::stop()
{
    if (m_stopped)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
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
