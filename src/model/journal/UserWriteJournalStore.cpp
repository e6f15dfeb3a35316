/*
 * Moves the entries queued in `toStore` into each store file through `UserWriteReplay::apply`, in
 * a loop that ends once nothing can be taken or the journal is stopping. A round opens the writer,
 * applies the journals of ended runs, then tries one batch per store. `m_mutex` guards the shared
 * queues and is released while a file is written. A batch leaves `toStore` only after its commit,
 * so a failed attempt is repeated with nothing lost. Results reach the main thread through `post`,
 * and `taken` and `notKept` tell the journal's thread what became of the long texts.
 */
#include "model/journal/UserWriteJournalStore.h"

#include "base/DebugLog.h"
#include "base/RunEnd.h"
#include "base/SqliteDatabase.h"
#include "model/journal/PendingUserWrites.h"
#include "model/journal/UserWriteJournal.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QFileInfo>

#include <algorithm>
#include <thread>

// The store's thread of the journal of the user's writes: what its file takes goes into the
// store's file.
namespace tirn {

namespace {

const QString logTag = QStringLiteral("FLOW");

// The low byte is the primary SQLite code, so extended ones count too: 517 & 0xff is 5.
// `UserWriteReplay::apply` also returns a plain 5 for a store not prepared yet or a run that is
// ending.
bool isBusy(const StoreError& error)
{
    return (error.sqliteCode & 0xff) == 5; // SQLITE_BUSY
}

// Keys typed into a long text go into the store's file once the typing pauses, or once a moment
// while it goes on, rather than at every key: each would write the whole text there again.
constexpr qint64 typingPauseMs = 1000;
constexpr qint64 typingMomentMs = 5000;
// From this many bytes of values waiting.
constexpr qint64 longValuesBytes = 64 * 1024;

} // namespace

// True puts the store off for this round. It reads the queue and its times, so the caller holds
// `m_mutex`.
bool UserWriteJournal::typingGoesOn(const Store& store) const
{
    // Only while the journal's file takes every key, and never once the run is ending.
    if (store.toStore.empty() || store.diskRefusesFile || m_hastened || m_stopping || RunEnd::begun())
        return false;
    const qint64 now = Store::steadyMs();
    // Both limits must hold. With a key every 300 ms the pause never comes, yet the wait ends 5000
    // ms after the oldest entry was handed.
    return now - store.handedAt < typingPauseMs && now - store.waitingSince < typingMomentMs
        && PendingUserWrites::updatesOfLongTexts(store.toStore, longValuesBytes);
}

// Called in the same locked section that copies the batch, so the notes match exactly what was
// taken. Entries are walked in order and keyed by text, so the last value in the batch replaces
// earlier ones.
void UserWriteJournal::noteTaken(Store& store, const std::vector<UserWriteEntry>& batch)
{
    for (const UserWriteEntry& entry : batch) {
        for (size_t p = 0; p < entry.writes.size(); ++p) {
            const UserWrite& write = entry.writes[p];
            if (write.folded || !write.type
                || (write.kind != UserWrite::Kind::update && write.kind != UserWrite::Kind::insert))
                continue;
            for (size_t i = 0; i < write.columns.size(); ++i) {
                const auto* text = std::get_if<QString>(&write.values[i]);
                if (text && text->size() >= UserWriteSplices::longText)
                    store.taken[write.textKey(write.columns[i])] =
                        UserWriteSplices::Taken{entry.sequence, p, write.recordOf(), write.columns[i], *text};
            }
        }
    }
}

// Pairs each outcome with its entry by sequence, then each write by position, and notes the
// sequence under the key of every long text the store did not keep. Called under `m_mutex`, after
// a commit.
void UserWriteJournal::noteNotKept(Store& store, const std::vector<UserWriteEntry>& batch,
                                   const UserWriteReplay::Applied& applied)
{
    for (const UserWriteReplay::EntryOutcome& outcome : applied.entries) {
        const auto entry = std::find_if(batch.begin(), batch.end(),
                                        [&](const UserWriteEntry& e) { return e.sequence == outcome.sequence; });
        if (entry == batch.end())
            continue;
        for (size_t p = 0; p < outcome.writes.size() && p < entry->writes.size(); ++p) {
            const UserWrite& write = entry->writes[p];
            // A text counts as kept only if its record was found and the write was not older than
            // the stored version.
            if (write.folded || !write.type || (outcome.writes[p].found && !outcome.writes[p].older))
                continue;
            for (size_t i = 0; i < write.columns.size(); ++i) {
                const auto* text = std::get_if<QString>(&write.values[i]);
                if (text && text->size() >= UserWriteSplices::longText)
                    store.notKept[write.textKey(write.columns[i])] = entry->sequence;
            }
        }
    }
}

// Body of the store's thread. Both ways out clear `m_storeScheduled` under the mutex, so that the
// thread can be scheduled again.
void UserWriteJournal::writeStore()
{
    while (!m_stopping) {
        if (!openWriter()) {
            pause();
            continue;
        }
        // Older writes, left by a run that has ended, go in before any of this one's.
        if (m_leftJournals) {
            // True comes back only when no journal is still waiting and no stop was asked for.
            m_leftJournals = !applyLeftJournals();
            if (!m_leftJournals) {
                std::lock_guard lock(m_mutex);
                m_leftJournalsGone = true;
            }
            // Tried again after a pause: a store that refuses them may go on refusing for long.
            if (m_leftJournals) {
                pause();
                continue;
            }
        }
        // `any` means a store was tried, `busy` that one was held, `later` that typing put one
        // off; together they decide whether the loop goes on, sleeps or ends.
        bool any = false;
        bool busy = false;
        bool later = false;
        for (size_t i = 0; i < m_stores.size() && !m_stopping; ++i) {
            Store& store = *m_stores[i];
            std::vector<UserWriteEntry> batch;
            qint64 through = 0;
            {
                // Held for the copy only. Entries handed during the write get higher numbers than
                // `through` and so stay queued.
                std::lock_guard lock(m_mutex);
                if (typingGoesOn(store)) {
                    later = true;
                    continue;
                }
                // What waits goes into the journal's file first; its thread wakes this one then.
                if (!store.storeMayTake())
                    continue;
                batch.assign(store.toStore.begin(), store.toStore.end());
                noteTaken(store, batch);
                // Without a batch, `applied` still lets journals taken over up to that number be
                // carried on their own.
                through = batch.empty() ? store.applied : batch.back().sequence;
            }
            // The entries of journals taken over still in their files go with the next batch, or
            // on their own.
            const bool others = othersWaiting(store);
            if (batch.empty() && !others)
                continue;
            any = true;
            // Keys added to `committed` before the commit, kept so that a failure can take them
            // back.
            std::vector<std::pair<qint64, size_t>> published;
            // Runs inside `apply`, just before the commit, so the row numbers of new records are
            // known by the time the file shows them. It locks `m_mutex`, which must therefore be
            // free when `apply` is called.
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
            // With a batch ending at 12, a journal taken over up to 8 is carried and one up to 15
            // waits. Each holds a pointer into `takenOver`, which must not change until `apply`
            // returns.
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
                // A held store is logged once and raises no `refused` signal. Its batch stays
                // queued, and `busy` keeps the loop from ending.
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
                // The message is captured by value because the call runs later, on the main
                // thread.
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
            // Only after the commit. If the run ends before a file is removed, its `ownThrough` is
            // already in the store's table, and the next reading skips those entries.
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
                noteNotKept(store, batch, *outcome);
                // If 5 to 7 were written while 8 arrived, 8 remains for the next round.
                std::erase_if(store.toStore, [through](const UserWriteEntry& e) { return e.sequence <= through; });
                if (std::all_of(m_stores.begin(), m_stores.end(), [](const auto& s) { return s->toStore.empty(); }))
                    m_hastened = false;
                store.applied = std::max(store.applied, through);
            }
            // Copied first, since the next statement moves the outcome away.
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
        // Only typing is being waited for: 50 ms in two steps, so a stop is noticed within about
        // 25 ms.
        if (later && !any && !busy) {
            for (int waited = 0; waited < 2 && !m_stopping; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            continue;
        }
        if (!any && !busy) {
            // The last look at the queues and the clearing of the flag share one lock, so no entry
            // can slip in between them. Entries still waiting for the journal's file do not keep
            // the thread alive.
            std::lock_guard lock(m_mutex);
            bool more = false;
            for (const auto& store : m_stores)
                more = more || (!store->toStore.empty() && store->storeMayTake());
            if (!more) {
                m_storeScheduled = false;
                return;
            }
        }
    }
    std::lock_guard lock(m_mutex);
    m_storeScheduled = false;
}

} // namespace tirn
