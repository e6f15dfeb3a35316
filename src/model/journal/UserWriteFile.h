#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"
#include "model/journal/UserWrite.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tirn {

class RecordType;
class SqliteDatabase;

// One journal of the user's writes to one store file: a small SQLite file of its own, in the
// folder beside the store file ("<store>-writes"), named after the journal, written by one
// container for as long as it is open and locked for it alone meanwhile (a file whose lock is
// free belongs to a run that has ended). What a write puts there is in the system's hands once
// it returns, so that a kill of the process loses nothing of it; `syncToDisk`, which may run on
// another thread meanwhile, makes it outlive a power loss too, without holding up the next
// write. An entry goes once the store's file holds it. Disk; the thread that opened it.
// The file's lock is a POSIX lock, which the process loses as soon as any descriptor of the
// file closes: nothing opens the file but its connection and the descriptors kept for the sync,
// which close only after the connection.
// A journal names the store file it belongs to (`StoreIdentity`); nothing there is followed
// through a symbolic link. A file beside the store that is not such a journal of this very store
// (copied from another store, a link to another program's file) is left as it is: never
// written, never applied.
class UserWriteFile {
public:
    // What one write of the file does, in one transaction.
    // A long text an added write writes, kept as the change from an earlier text (its base): so a
    // key in a long note writes the key, not the note. The base is the value of an earlier write
    // of the file (itself whole there or a change of its own base), or, once the file no longer
    // holds that write or for sequence 0 (the text the store's file held before this journal
    // wrote the record), the text the store's file holds, which the base's digest
    // (`UserWriteSplices::digestOf`) recognizes.
    struct Splice {
        qint64 sequence = 0;
        size_t position = 0;
        size_t column = 0;
        qint64 baseSequence = 0;
        size_t basePosition = 0;
        qint64 offset = 0;  // in the base's text
        qint64 removed = 0; // of the base's text, from `offset`
        QString inserted;
        QByteArray baseDigest;
    };
    // A value written as a change before, written whole again: its base may leave the store's
    // file (another version stayed there, a pass of this program may change it).
    struct Rewrite {
        qint64 sequence = 0;
        size_t position = 0;
        size_t column = 0;
    };
    struct Change {
        std::vector<const UserWriteEntry*> added;
        // Of the added writes' values, those written as a change of a base.
        std::vector<Splice> splices;
        // Earlier writes' values written whole again (their values are in `unapplied`).
        std::vector<Rewrite> wholeAgain;
        // The writes the values of the file's writes are made from: a fold leaves their rows,
        // changes included, and so does the trim of what the store holds.
        std::vector<std::pair<qint64, size_t>> bases;
        // Writes folded into later ones since: what they alone wrote is added to those.
        std::vector<UserWriteEntry::Fold> folds;
        // The folded writes' targets, to find their values by.
        const std::vector<UserWriteEntry>* unapplied = nullptr;
        // The entries the store's file now holds, which go.
        qint64 appliedThrough = 0;
    };

    static QString folder(const QString& storeFilePath);
    // The journals in that folder, by path.
    static QStringList journals(const QString& storeFilePath);
    // How many bytes they hold, with their SQLite companions.
    static qint64 bytesOfJournals(const QString& storeFilePath);
    // A journal's name: its file's name without the extension.
    static QString nameOf(const QString& journalPath);
    // Why the disk refused a write into `folder`, as the user reads it ("disque plein"…).
    static QString refusalCause(const QString& folder, const StoreError& error);

    // A new journal beside `storeFilePath`, whose identifier is `storeIdentity` (`storeNamed`
    // false: the one proposed for a store that does not name itself yet), under a name of its
    // own and at `place` among the journals beside it: above each of them, so that the order in
    // which journals were made is known whatever the clocks said. The file is made at the first
    // `write`.
    UserWriteFile(const QString& storeFilePath, QString storeIdentity, qint64 place = 1, bool storeNamed = true);
    ~UserWriteFile();
    UserWriteFile(const UserWriteFile&) = delete;
    UserWriteFile& operator=(const UserWriteFile&) = delete;

    const QString& name() const { return m_name; }
    const QString& path() const { return m_path; }
    // Whether the file was made (at the first `write`) and is open.
    bool isOpen() const { return m_db != nullptr; }

    // Makes the file, when it is not made yet (so that the first write costs no more than the
    // others).
    Expected<void, StoreError> prepare();
    Expected<void, StoreError> write(const Change& change);
    // Waits for the file's writes so far to be on the disk itself; true when there is nothing to
    // sync. Any thread, while the file is open.
    bool syncToDisk();
    // Closes the file; removes it when nothing in it is left to apply (`empty`).
    void close(bool empty);

    // A journal a run that has ended left: its entries, in order, and the connection that holds
    // its lock meanwhile. Fails with SQLITE_BUSY while its run still holds it; nothing (no
    // journal) when it was never written, and when it is not one of the store file `store`
    // opens (another store's, a link): that one is left in place. A journal is the store's own
    // when it names the store; or, one that names none (an earlier version's) or only the name
    // proposed while the store had none, when the store does not name itself yet or was given
    // its name with that journal beside it (`StoreIdentity::tookIn`), wherever the store's
    // folder has been copied or moved since.
    struct Left {
        std::unique_ptr<SqliteDatabase> db;
        std::vector<UserWriteEntry> entries;
        QString path;
        // Its place among the journals beside it; 0 for one of a version that noted none.
        qint64 place = 0;
        // When its first entry was saved, and the number of its last (0: it holds none).
        qint64 firstSavedAt = 0;
        qint64 lastSequence = 0;
        // Read by `readTyped`: the entries after `after` that `entries` leaves out are still in
        // the file only, read a page at a time by `readOthers`.
        bool othersInFile = false;
        qint64 after = 0;
        std::vector<qint64> read; // the numbers of `entries`, in order
        std::vector<const RecordType*> types;
    };
    // Opens it as above, and reads every entry.
    static Expected<std::optional<Left>, StoreError> openLeft(const QString& journalPath,
                                                              const std::vector<const RecordType*>& types,
                                                              SqliteDatabase& store);
    // Opens it as above, without reading its entries: `readAll` or `readTyped` reads them.
    static Expected<std::optional<Left>, StoreError> openLeftUnread(const QString& journalPath,
                                                                    const std::vector<const RecordType*>& types,
                                                                    SqliteDatabase& store);
    // Each reading makes the long texts written as changes whole, from the journal or from the
    // store file `store` (`LeftSplices::makeWhole`).
    static Expected<void, StoreError> readAll(Left& left, SqliteDatabase& store);
    // Reads only the entries after `after` that write a record of one of `typedInto` or one of
    // `records` (by `UserWrite::recordOf`), to which it adds every record those entries write:
    // taken in the order the journals were made, no record's writes are read ahead of an earlier
    // one of it left in a file, so that writing the others first, then those read, writes each
    // record's in order. A long journal of dictations with a few notes' keys among them reads the
    // keys only.
    static Expected<void, StoreError> readTyped(Left& left, SqliteDatabase& store, qint64 after,
                                                const QStringList& typedInto, QSet<QString>& records);
    // Hands the entries `readTyped` left in the file to `page`, in order, a few hundred at a
    // time; `page` returns false to stop there. True when every one was handed.
    static Expected<bool, StoreError> readOthers(const Left& left, SqliteDatabase& store,
                                                 const std::function<bool(std::vector<UserWriteEntry>& page)>& page);
    // Whether the left journal `a` was made before `b`: by their places, the journals that have
    // none first (made by an earlier version, before any that has one), those by the time of
    // their first entry (the one hint left of their order), then by name.
    static bool madeBefore(const Left& a, const Left& b);
    // The journals beside the store file at `storeFilePath`, which does not name itself yet,
    // that it takes for its own (see `openLeft`), by name; those another connection holds are
    // left out. For the store's first naming, which keeps them (`StoreIdentity::ensure`).
    static QStringList ownedByTheUnnamedStore(const QString& storeFilePath, const QString& proposedIdentity);
    // Removes a journal's files (its lock let go first).
    static void remove(const QString& journalPath);

private:
    // Closes the connection, then the sync's descriptors.
    void closeFiles();
    // Why the journal at `journalPath` is not to be opened (a link, not a plain file), or empty.
    static QString refusalOfJournal(const QString& journalPath);
    // The path SQLite is given for a journal, whose connection follows no link.
    static QString openablePath(const QString& journalPath);
    static void logRefusal(const QString& journalPath, const QString& why);
    // The tables that name the journal's store, and say how it was made (its place, and whether
    // the store named itself then).
    static QString identityTable() { return QStringLiteral("storeIdentity"); }
    static QString madeTable() { return QStringLiteral("journalMade"); }
    // A left journal's connection, holding its lock: nothing when it is not there, or holds no
    // entries (made by a run that went before its first write).
    static Expected<std::unique_ptr<SqliteDatabase>, StoreError> openLeftFile(const QString& journalPath);

    QString m_path;
    QString m_name;
    QString m_storeIdentity;
    qint64 m_place = 1;
    bool m_storeNamed = true;
    std::unique_ptr<SqliteDatabase> m_db;
    // The descriptors of the file and of its write-ahead log that `syncToDisk` syncs, kept open
    // for as long as the connection is (under m_descriptorsMutex).
    std::mutex m_descriptorsMutex;
    int m_fileDescriptor = -1;
    int m_logDescriptor = -1;
};

} // namespace tirn
