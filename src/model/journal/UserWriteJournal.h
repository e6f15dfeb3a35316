#pragma once

#include "model/journal/UserWrite.h"
#include "model/journal/UserWriteReplay.h"
#include "model/journal/UserWriteSplices.h"
#include "model/store/StoreConfiguration.h"

#include <QFuture>
#include <QObject>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tirn {

class ModelContainer;
class SerialQueue;
class UserWriteFile;

// The one road of the user's writes into the store, whatever holds its write lock meanwhile (a
// long pass of this program, another program): the saves of the window's contexts are handed
// here (`submit`) without the main thread waiting for anything, and each is
//  - written at once into a small journal beside the store file (`UserWriteFile`), on a thread
//    of its own that never waits for the store nor for the disk (a kill loses nothing of it
//    once there), and made to outlive a power loss within a moment by a third thread;
//  - written into the store's file as soon as it can take it, on another thread of its own over
//    a connection of its own, several at a time when they waited (a record's later values
//    carry its earlier ones), each run of them in one transaction that also notes how far the
//    journal is applied (`UserWriteReplay`), then reported to the main thread, where the
//    contexts take what the file now holds;
//  - dropped from the journal once the store's file holds it.
// What is in the journal when the run ends (killed, or the store held past the end's bound) is
// written into the store at the next open of it, before anything reads it, once only. The
// journals of ended runs that the open could not write (another writer held the store) are taken
// over: their writes wait with this run's, before them, shown by the contexts as this run's own
// are (`leftWrites`), and go into the store's file with them, each such journal noted as written
// in the same transaction and removed after it; so do those too long for the open, of which only
// the records a user types into wait in memory, the rest (a long stream of dictations) going
// from their files into the store first, in that transaction. Main thread, but for the two
// threads it runs.
class UserWriteJournal : public QObject {
    Q_OBJECT
public:
    // `left`, by store file: what the journals of ended runs left that the open did not write.
    explicit UserWriteJournal(std::vector<StoreConfiguration> configurations,
                              std::vector<UserWriteReplay::LeftWrites> left = {});
    // Stops (see `stop`).
    ~UserWriteJournal() override;

    // Hands the writes of one save of the store file `storeIndex`, and the texts the store's file
    // held of the long texts they change, as the saving context read them; returns their number
    // in its journal. Never waits. After `stop`, writes them into the journal's file before
    // returning.
    qint64 submit(int storeIndex, std::vector<UserWrite> writes, std::vector<StoredText> stored = {});

    // A pass of this program writes the store's files (an import, a sync's merge) from now
    // until it ends: meanwhile the store may change the texts the journal's file writes changes
    // of, so those are written whole there. Main thread.
    void passBegins();
    void passEnds();

    // The writes of the journals of ended runs taken over that the store file `storeIndex` does
    // not hold yet, as the contexts show them meanwhile: the newest values of each record, in
    // entries numbered as this journal's and reported as its own once written. Main thread.
    std::vector<UserWriteEntry> leftWrites(int storeIndex) const;

    // The row an insert was given in a commit not reported yet, 0 if none: a fetch leaves it out,
    // since the object the insert came from stands for it until then. Any thread.
    qint64 committedRow(int storeIndex, qint64 sequence, size_t position) const;
    // The insert's row is known to its context now.
    void forgetCommittedRow(int storeIndex, qint64 sequence, size_t position);

    struct State {
        int handed = 0;  // saves handed so far
        int waiting = 0; // not in the store's file yet
        int unsafe = 0;  // of those, not in the journal's file either
    };
    State state() const;
    // Whether every save handed so far is in the store's file.
    bool settled() const { return state().waiting == 0; }
    // How far the saves handed so far go, by store file; and whether the store's files hold
    // everything up to there.
    std::vector<qint64> handedSoFar() const;
    // Whether the store's files hold everything up to there; when not, what waits goes into them
    // without waiting for the typing to pause (see `hasten`).
    bool holds(const std::vector<qint64>& handed) const;
    // What waits goes into the store's files as soon as they take it, the typing into a long
    // text going on or not: something waits for it. Any thread.
    void hasten() const;

    // Finished at the next `progressed` (cancelled when the journal goes first): for a wait
    // that yields the thread meanwhile.
    QFuture<void> nextProgress();

    // Ends the threads: what the journal's thread still holds goes into its file first; what the
    // store's file does not hold yet stays in the journal's file for the next open of the store,
    // and a journal with nothing left goes. Main thread; may wait for the disk.
    void stop();
    bool stopped() const { return m_stopped; }

Q_SIGNALS:
    // The store's file holds these entries of the journal of `storeIndex`, in order.
    void applied(int storeIndex, const tirn::UserWriteReplay::Applied& applied);
    // The store's file refused the entries through `sequence` (not for another writer's lock):
    // they stay in the journal, and are tried again.
    void refused(int storeIndex, qint64 sequence, const QString& message);
    // The disk refuses the journal's file of `storeIndex` (`folder`, and why, as the user reads
    // it): what is handed from now on is kept in memory only until the store's file takes it.
    // Said once, until the file takes writes again (`fileTakesWrites`); tried again meanwhile.
    void fileRefused(int storeIndex, const QString& folder, const QString& cause);
    void fileTakesWrites(int storeIndex);
    // What journals of runs that had ended left was written into the store's files (by type),
    // without the contexts showing it before.
    void leftJournalsApplied(const QStringList& typeNames);
    // Nothing that runs that ended left waits for the store's files any more, but what the
    // contexts show as their own saves on their way.
    void leftJournalsDone();
    // Something of the state changed.
    void progressed();

private:
    struct Store;
    // The journals of ended runs `journals` wait for the store's file before anything of this run.
    static void takeOver(Store& store, std::vector<UserWriteFile::Left> journals);
    // Whether journals taken over still hold entries in their files only, which the next batch
    // writes first (for `store`, or any). The store's thread.
    static bool othersWaiting(const Store& store);
    bool othersWaiting() const;
    void scheduleFiles();
    void scheduleStore();
    void scheduleSync();
    // The journal's thread: what was handed goes into the files, what the store holds out.
    void writeFiles(bool last);
    // The disk refused the journal's file of store `index`: said once, until it takes a write.
    void fileFailed(size_t index, const StoreError& error);
    // The store's thread.
    void writeStore();
    bool openWriter();
    bool applyLeftJournals();
    // A second, or less once the journal stops.
    void pause();
    void post(std::function<void()> onMainThread);
    // Where the entries through `through` wait, for the log: in the journal's file, or in memory
    // only (its disk refuses it).
    QString whereKept(int storeIndex, qint64 through) const;
    // Whether the store's thread leaves what waits for `store` a moment longer: keys typed into
    // a long text, the typing going on. Under m_mutex.
    bool typingGoesOn(const Store& store) const;
    // The long texts the store's thread takes in `batch`, and those of them the store's file did
    // not keep: what the journal's thread writes their next changes from. Under m_mutex.
    static void noteTaken(Store& store, const std::vector<UserWriteEntry>& batch);
    static void noteNotKept(Store& store, const std::vector<UserWriteEntry>& batch,
                            const UserWriteReplay::Applied& applied);
    // What the journal's thread of `store` learns from the others before a write. Under m_mutex.
    UserWriteSplices::News newsFor(Store& store) const;

    std::vector<StoreConfiguration> m_configurations;
    std::vector<std::unique_ptr<Store>> m_stores;
    mutable std::mutex m_mutex;
    bool m_filesScheduled = false;   // under m_mutex
    bool m_storeScheduled = false;   // under m_mutex
    bool m_syncScheduled = false;    // under m_mutex
    mutable bool m_hastened = false; // under m_mutex
    int m_passes = 0;                // under m_mutex
    bool m_leftJournalsGone = false; // under m_mutex: what ended runs left is in the store's files
    // How long the journal's thread waits before it takes what was handed: 0, or what
    // TIRN_USER_WRITES_FILE_DELAY_MS asks for (a lever for the tests of a processor too busy to
    // run that thread at once).
    int m_filesDelayMs = 0;
    std::atomic<bool> m_stopping{false};
    bool m_stopped = false;
    // The store's thread only.
    std::shared_ptr<ModelContainer> m_writer;
    bool m_leftJournals = true;
    bool m_storeHeldSaid = false;
    bool m_unopenedSaid = false;
    std::unique_ptr<SerialQueue> m_filesQueue;
    std::unique_ptr<SerialQueue> m_syncQueue;
    std::unique_ptr<SerialQueue> m_storeQueue;
};

} // namespace tirn
