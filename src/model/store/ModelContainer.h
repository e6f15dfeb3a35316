#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"
#include "model/store/StoreConfiguration.h"
#include "model/store/StorePassLock.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace tirn {

class DeferredSearchText;
class ModelContext;
class SqliteDatabase;
class StoreUpgrade;
class UserWriteJournal;
namespace UserWriteReplay {
struct LeftWrites;
}

// An open store: one SQLite connection per configuration (file), the schema brought up to
// date at open (what rows of an earlier version lack follows on a worker), and the main
// context. Several containers may be open over the same
// files, in this process or others; each sees the others' saves. Contexts made by a
// container must not outlive it. A container and its contexts belong to the thread that
// opened it (the main thread, but for readers opened by workers).
class ModelContainer : public QObject {
    Q_OBJECT
public:
    // Bumped whenever a declaration gains a column or an index, or the store a table of its own
    // (4: the parts of long texts); kept in PRAGMA user_version.
    static constexpr int schemaVersion = 4;

    // What the open does when another program holds a file's write lock: waits for it (up to the
    // connections' busy time-out), or, for the run's store, opens the file for reading at once
    // when it is of this version, and prepares it (the schema's checks, the journals runs that
    // ended left) once the lock goes (`heldByAnotherWriter`).
    enum class WhileHeld { wait, readMeanwhile };
    static Expected<std::shared_ptr<ModelContainer>, StoreError> open(std::vector<StoreConfiguration> configurations,
                                                                      WhileHeld whileHeld = WhileHeld::wait);
    // A container that only reads files another container opened (and brought up to date):
    // connections of its own that never create a file nor write, no journal. A worker
    // thread opens one to read the store without touching the main thread's connections.
    // `upgrading`: by store index, the files whose rows that container still brings in (its
    // `upgradingStores`), which a search then reads through their text as it would.
    static Expected<std::shared_ptr<ModelContainer>, StoreError> openReader(
        std::vector<StoreConfiguration> configurations, std::vector<bool> upgrading = {});
    // A container that writes files another container opened (and brought up to date), with
    // connections of its own and the files' journals, for a long write on a worker thread.
    // Long texts whose search copy its saves leave for later are noted in the files; whoever
    // writes them folds them (`DeferredSearchText::refresh`) before the end of the write.
    static Expected<std::shared_ptr<ModelContainer>, StoreError> openWriter(
        std::vector<StoreConfiguration> configurations);
    // Runs `read` over a new reader's main context with every file in one read transaction, so
    // that a save made meanwhile (a fold of old rows into an aggregate) is seen wholly or not at
    // all. For worker threads; disk.
    static Expected<void, StoreError> readConsistently(std::vector<StoreConfiguration> configurations,
                                                       const std::function<void(ModelContext&)>& read);
    ~ModelContainer() override;

    ModelContext& mainContext() { return *m_mainContext; }
    std::unique_ptr<ModelContext> makeContext();
    // The turn-taking of the long passes over this container's stores.
    StorePassLock& passLock() { return m_passLock; }

    const std::vector<StoreConfiguration>& configurations() const { return m_configurations; }
    bool holds(const RecordType& type) const { return storeIndex(type) >= 0; }

    // The folder beside a store file that holds its external blobs.
    static QString externalDataDir(const QString& storeFilePath);
    // The file a row's external column names inside `dir`. External blobs are named by the
    // store itself with a UUID; any other name in a row is not trusted to build a path.
    static std::optional<QString> externalFilePath(const QString& dir, const SqlValue& storedName);
    // A stored row with its external columns' file names replaced by the files' bytes (an
    // unreadable file reads as absent).
    std::vector<SqlValue> loadExternal(const RecordType& type, int storeIndex, std::vector<SqlValue> storedRow) const;
    // Every file that belongs to a store: the file, its "-wal" and "-shm" companions and
    // its external data folder (for copies, backups and removal).
    static QStringList storeFiles(const QString& storeFilePath);

    // For the contexts.
    int storeIndex(const RecordType& type) const;
    SqliteDatabase& database(int storeIndex) { return *m_databases[static_cast<size_t>(storeIndex)]; }
    const StoreConfiguration& configuration(int storeIndex) const
    {
        return m_configurations[static_cast<size_t>(storeIndex)];
    }
    // Changes of these types are in the files (and so in every context's view of them).
    void announceSave(const QStringList& typeNames)
    {
        Q_EMIT didChange(typeNames);
        Q_EMIT didSave(typeNames);
    }
    // Changes of these types that a context already shows are in the files now, written for it
    // by another connection (what the user types, written on a worker).
    void announceWritten(const QStringList& typeNames) { Q_EMIT didSave(typeNames); }
    // Changes of these types wait in a context for the saves' hold to end.
    void announceHeldChange(const QStringList& typeNames) { Q_EMIT didChange(typeNames); }
    // Null for readers, which never save, and for writers.
    DeferredSearchText* deferredSearchText() const { return m_deferredSearchText.get(); }

    // From now on the saves of this container's contexts go through the journal of the user's
    // writes (`UserWriteJournal`): handed to it at once, without waiting for anything, durable
    // within a moment beside the store's files, and written into them as soon as they can take
    // them, whoever holds them meanwhile (a long pass, another program); this connection never
    // waits for another writer's lock again. The run's store; main thread, right after the open.
    void keepUserWrites();
    // The journal of the user's writes, when this container keeps one.
    UserWriteJournal* userWrites() const { return m_userWrites.get(); }
    // What the end of the run made of the writes.
    struct WritesAtTheEnd {
        bool passesEnded = true; // the long passes handed the store back in time
        bool waited = false;     // writes were on their way when the end began
        int kept = 0;            // not in the store's files yet, kept in the journal's for the next open
        int lost = 0;            // in neither
    };
    // At the end of the run: lets this thread's events run (user input aside) until the long
    // passes have handed the store back (they stop at their next page once the end has begun)
    // and the journal's writes are in the store's files; or, once the passes are over, a moment
    // longer while another writer holds the files, since the journal keeps the writes for the
    // next open; or until `until`. Then stops the journal. Without a journal: as
    // `makeHeldSaves`. Main thread.
    WritesAtTheEnd endWrites(std::chrono::steady_clock::time_point until);

    // While another connection holds the files' write lock for long (an import on a worker),
    // the saves of this container's contexts do not wait for it on this thread: each keeps its
    // changes pending (a fetch of the context sees them, and `didChange` tells the screens at
    // once), says so to its caller (`SaveOutcome::held`) and is made once the last hold is
    // handed back, in the order the saves were asked. The journal of the user's writes hears of
    // the holds (`UserWriteJournal::passBegins`). Main thread.
    void holdSaves();
    void releaseSaves();
    bool savesHeld() const { return m_saveHolds > 0; }
    // For the contexts: a save to make once the holds end.
    void saveWhenReleased(std::function<void()> save) { m_heldSaves.push_back(std::move(save)); }
    // At the end of the run: lets this thread's events run (user input aside) until the last
    // hold is handed back and the saves it kept are made, or until `until`. The long pass that
    // holds them stops at its next page once the run's end has begun (`RunEnd`). False when a
    // hold is left at `until`: its worker never handed the files back, and the saves are not
    // made. Main thread.
    bool makeHeldSaves(std::chrono::steady_clock::time_point until);

    // Whether rows of the store at `storeIndex` written by an earlier version still lack their
    // search copies, index entries or derived values: they are brought in on a worker after
    // the open, page by page (`StoreUpgrade`), and searches read such rows through their text
    // meanwhile. Main thread.
    bool upgrading(int storeIndex) const;
    // The same for every store, by index.
    std::vector<bool> upgradingStores() const;

    // Whether a file of this container was opened while another writer held it, and is not
    // prepared yet: its records are read, the user's writes wait in their journal. Main thread.
    bool heldByAnotherWriter() const;
    // Whether what runs that ended left in their journals is still on its way into the run's
    // store: more than the open writes before the window (`leftWritesAtTheOpen` bytes of
    // journals), it is taken over by the run's journal, which reads only the records a user
    // types into at the open (every context shows them as its own saves on their way, so that
    // what the user types builds on them) and writes the rest from the journals' files, before
    // anything of this run; the records read meanwhile lack that rest, and the screens follow
    // once it is in. Main thread.
    bool catchingUpWithEndedRuns() const;
    static constexpr qint64 leftWritesAtTheOpen = 4 * 1024 * 1024;

Q_SIGNALS:
    // Records of these types changed in a context of this container (names sorted): written,
    // or kept by that context while the saves are held (a fetch of it sees them). Emitted at
    // once either way: the screens follow this one, so that they never show, and let the user
    // type over, what a held save already changed.
    void didChange(const QStringList& typeNames);
    // A context of this container wrote changes to records of these types into the files
    // (names sorted): for what reads the files rather than the context. Follows `didChange`.
    void didSave(const QStringList& typeNames);
    // The last hold was handed back and the saves it kept were made (or tried).
    void savesReleased();
    // The rows an earlier version wrote have all they lack (see `upgrading`).
    void upgraded();
    // `heldByAnotherWriter` changed.
    void heldByAnotherWriterChanged(bool held);
    // `catchingUpWithEndedRuns` is over.
    void caughtUpWithEndedRuns();

private:
    ModelContainer() = default;
    Expected<void, StoreError> prepareStore(size_t index);
    // A file another writer holds at the open: whether it can be read as it is meanwhile.
    bool readableWhileHeld(size_t index);
    // Tries again to prepare the files held at the open, without waiting for their lock.
    void prepareHeldStores();
    void startUpgrade();
    // At the open: what the journals of runs that have ended left goes into the files; for a
    // file another writer holds, it is read, for the run's journal to take over
    // (`keepUserWrites`); for the run's store (`mayLeaveToTheJournal`), journals too long for the
    // open are taken over too, only the records a user types into read now.
    void applyLeftWrites(bool mayLeaveToTheJournal);
    void caughtUp();
    void sweepExternalData(size_t index);
    // After long passes, the page caches of this container's connections are let go of.
    void followMemoryReleases();

    std::vector<StoreConfiguration> m_configurations;
    std::vector<std::unique_ptr<SqliteDatabase>> m_databases;
    std::unique_ptr<ModelContext> m_mainContext;
    std::unique_ptr<DeferredSearchText> m_deferredSearchText;
    std::vector<bool> m_upgradePending;  // by store index, as the open found them
    std::vector<bool> m_readerUpgrading; // a reader's: as its opener said
    // By store index: opened while another writer held it, and not prepared yet.
    std::vector<bool> m_heldAtOpen;
    // By store index: what runs that ended left goes through the journal's thread, partly from
    // the journals' files.
    std::vector<bool> m_leftToTheJournal;
    QTimer* m_heldRetry = nullptr;
    std::unique_ptr<StoreUpgrade> m_upgrade;
    StorePassLock m_passLock;
    int m_saveHolds = 0;
    std::vector<std::function<void()>> m_heldSaves;
    std::unique_ptr<UserWriteJournal> m_userWrites;
    // By store index: what the open read of the journals of ended runs, until the run's journal
    // takes it over; and the names of those it took over, which are the file's own at its naming.
    std::vector<UserWriteReplay::LeftWrites> m_leftWrites;
    std::vector<QStringList> m_takenOver;
};

} // namespace tirn
