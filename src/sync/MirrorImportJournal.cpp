#include "sync/MirrorImportJournal.h"

#include "base/SqliteDatabase.h"
#include "model/store/SqliteChangeJournal.h"

namespace tirn {

void MirrorImportJournal::setPlan(Plan plan)
{
    m_plan = std::move(plan);
    m_written = false;
}

Expected<void, StoreError> MirrorImportJournal::prepare(SqliteDatabase& db)
{
    // The journal the mirror reads is the store's; it may not have been opened here yet.
    if (auto r = SqliteChangeJournal().prepare(db); !r)
        return r;
    return MirrorTables::prepare(db);
}

Expected<void, StoreError> MirrorImportJournal::record(SqliteDatabase& db, const StoreChangeSet& changes)
{
    size_t next = 0;
    for (const auto& change : changes.changes) {
        if (change.kind != StoreChangeSet::Change::Kind::inserted)
            continue;
        if (next >= m_plan.inserted.size())
            return unexpected(StoreError{StoreError::Code::saveFailed, 0, QStringLiteral("unplanned insert")});
        m_plan.inserted[next++].rowID = change.rowID;
    }
    if (next != m_plan.inserted.size())
        return unexpected(StoreError{StoreError::Code::saveFailed, 0, QStringLiteral("planned insert missing")});
    return writeBookkeeping(db);
}

Expected<void, StoreError> MirrorImportJournal::writePlan(SqliteDatabase& db)
{
    if (auto r = db.begin(); !r)
        return r;
    if (auto r = writeBookkeeping(db); !r) {
        db.rollback();
        return r;
    }
    if (auto r = db.commit(); !r) {
        db.rollback();
        return r;
    }
    return {};
}

Expected<void, StoreError> MirrorImportJournal::writeBookkeeping(SqliteDatabase& db)
{
    // Inside the write lock: a save of this computer's since the plan was made would be
    // overwritten by values chosen without it.
    auto head = MirrorTables::journalHead(db);
    if (!head)
        return unexpected(head.error());
    if (*head != m_plan.journalHead)
        return unexpected(StoreError{StoreError::Code::saveFailed, 0, changedMeanwhile});
    for (const auto* group : {&m_plan.inserted, &m_plan.others}) {
        if (auto r = MirrorTables::writeStates(db, *group); !r)
            return r;
    }
    for (auto it = m_plan.progress.begin(); it != m_plan.progress.end(); ++it) {
        if (auto r = MirrorTables::setApplied(db, it.key(), it.value().cursor, it.value().above); !r)
            return r;
    }
    if (!m_plan.clock.isEmpty()) {
        if (auto r = MirrorTables::setValue(db, MirrorTables::clockKey, m_plan.clock); !r)
            return r;
    }
    if (!m_plan.clockLearnt.isEmpty()) {
        if (auto r = MirrorTables::setValue(db, MirrorTables::clockLearntKey, m_plan.clockLearnt); !r)
            return r;
    }
    m_written = true;
    return {};
}

} // namespace tirn
