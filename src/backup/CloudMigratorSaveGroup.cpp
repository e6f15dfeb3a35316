/*
 * Holds several saves of the copy in one open transaction per store file and commits them
 * together. The caller pairs open before a save with saved after it; reaching the group size
 * commits, and a last commit or the destructor closes what remains.
 */
#include "backup/CloudMigratorSaveGroup.h"

#include "base/SqliteDatabase.h"
#include "model/store/ModelContainer.h"

namespace tirn {

CloudMigrator::SaveGroup::SaveGroup(ModelContainer& writer, qint64 groupSize)
    : m_writer(writer), m_groupSize(std::max<qint64>(1, groupSize)), m_checkpoints(writer)
{
}

CloudMigrator::SaveGroup::~SaveGroup()
{
    (void)commit();
}

Expected<void, StoreError> CloudMigrator::SaveGroup::open()
{
    if (m_open)
        return {};
    for (size_t i = 0; i < m_writer.configurations().size(); ++i) {
        if (auto begun = m_writer.database(int(i)).begin(); !begun) {
            // The files open together or not at all.
            for (size_t j = 0; j < i; ++j)
                m_writer.database(int(j)).rollback();
            return begun;
        }
    }
    m_open = true;
    m_held = 0;
    return {};
}

Expected<void, StoreError> CloudMigrator::SaveGroup::saved(qint64 records)
{
    // With a size of 10000 and saves of 4000 records, the counts are 4000, 8000, then 12000, which
    // commits.
    m_held += records;
    if (m_held < m_groupSize)
        return {};
    return commit();
}

Expected<void, StoreError> CloudMigrator::SaveGroup::commit()
{
    if (!m_open)
        return {};
    // Cleared first, so the destructor does not try a failed group again.
    m_open = false;
    m_held = 0;
    std::optional<StoreError> failure;
    for (size_t i = 0; i < m_writer.configurations().size(); ++i) {
        SqliteDatabase& db = m_writer.database(int(i));
        if (!db.inTransaction())
            continue;
        // After a failure the later files are rolled back; files already committed stay so.
        if (failure) {
            db.rollback();
            continue;
        }
        if (auto committed = db.commit(); !committed) {
            failure = committed.error();
            db.rollback();
        }
    }
    if (failure)
        return unexpected(*failure);
    m_checkpoints.afterSave();
    return {};
}

} // namespace tirn
