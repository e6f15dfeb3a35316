#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"
#include "model/store/StoreConfiguration.h"

#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tirn {

class PersistentModel;
class RecordType;
class SqliteDatabase;

// Writes one save's rows into one store file: blobs to their files first, then the
// deletes, updates and inserts with the file's journal in one transaction. On failure
// nothing of it stays (new blob files removed, transaction rolled back).
class StoreWriter {
public:
    struct Write {
        std::shared_ptr<PersistentModel> object;
        std::vector<SqlValue> current;   // the fields now
        std::vector<SqlValue> storedRow; // the row as stored: filled in with blob file names
        std::vector<size_t> columns;     // written columns
        qint64 rowID = 0;                // updates: the row; inserts: set once written
        bool vanished = false;           // updates: the row was gone (deleted by another container)
    };
    struct Batch {
        std::vector<Write> inserts, updates;
        std::vector<std::shared_ptr<PersistentModel>> deletes;
        std::vector<std::pair<const RecordType*, std::vector<qint64>>> deletedRows; // by row number
        bool isEmpty() const { return inserts.empty() && updates.empty() && deletes.empty() && deletedRows.empty(); }
    };

    StoreWriter(const StoreConfiguration& config, SqliteDatabase& db);

    // On success the blob files the batch replaced are listed in `obsoleteFiles` (removed by
    // the caller once it has taken the result in).
    Expected<void, StoreError> write(Batch& batch, QStringList& obsoleteFiles);

    // The changes are recorded as made at `savedAtMs` (ms since the epoch) rather than now.
    void setSavedAt(std::optional<qint64> savedAtMs) { m_savedAtMs = savedAtMs; }

    // The written batch left the search copy of a long text for later (DeferredSearchText).
    bool deferredSearchText() const { return m_deferredSearchText; }

    // Called after each row a save writes (inside the transaction), with the count so far.
    static void setRowWrittenHook(std::function<void(int)> hook);
    // Each save the calling thread makes from now on waits `hold` after its first row, inside its
    // transaction (0: not at all), so that it holds the store as a long one does.
    static void holdSavesOfThisThread(std::chrono::milliseconds hold);

private:
    Expected<void, StoreError> writeExternal(Write& write, bool replacing, QStringList& obsoleteFiles);
    Expected<void, StoreError> deleteRows(const Batch& batch, StoreChangeSet& changes, QStringList& obsoleteFiles);
    Expected<void, StoreError> updateRows(Batch& batch, StoreChangeSet& changes);
    Expected<void, StoreError> insertRows(Batch& batch, StoreChangeSet& changes);
    void rowWritten();

    const StoreConfiguration& m_config;
    SqliteDatabase& m_db;
    QString m_externalDir;
    QStringList m_newFiles;
    int m_written = 0;
    bool m_deferredSearchText = false;
    std::optional<qint64> m_savedAtMs;
};

} // namespace tirn
