#pragma once

#include "model/store/StoreConfiguration.h"
#include "sync/MirrorTables.h"

#include <QHash>
#include <QSet>

#include <vector>

namespace tirn {

// The journal of the mirror's own connection: what an import writes is never journaled (it
// must not travel back), but the mirror's bookkeeping for it (names of the new rows, clocks,
// the other devices' cursors) is written inside the import's own transaction, so the rows
// and the record of having applied them commit together or not at all.
class MirrorImportJournal : public ChangeJournal {
public:
    // How far a device's batches were applied: every one up to the cursor, and these beyond it.
    struct Progress {
        qint64 cursor = 0;
        QSet<qint64> above;
    };
    struct Plan {
        std::vector<MirrorTables::RecordState> inserted; // in insertion order; rowIDs come from the save
        std::vector<MirrorTables::RecordState> others;   // updates, deletes, tombstones, clock-only
        QHash<QString, Progress> progress;               // by device, for the devices whose progress changed
        QString clock;
        QString clockLearnt;
        qint64 journalHead = 0; // the change journal's last sequence when the import was planned
    };

    // The failure an import reports when this computer saved a change in the meantime: its
    // plan may overwrite that change, so it is planned again.
    static inline const QString changedMeanwhile = QStringLiteral("changed meanwhile");

    void setPlan(Plan plan);
    bool planWritten() const { return m_written; }
    // Writes the plan alone, when the import changed no row.
    Expected<void, StoreError> writePlan(SqliteDatabase& db);

    Expected<void, StoreError> prepare(SqliteDatabase& db) override;
    Expected<void, StoreError> record(SqliteDatabase& db, const StoreChangeSet& changes) override;

private:
    Expected<void, StoreError> writeBookkeeping(SqliteDatabase& db);

    Plan m_plan;
    bool m_written = false;
};

} // namespace tirn
