#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"
#include "model/store/PassCheckpoints.h"

#include <QtGlobal>

namespace tirn {

class ModelContainer;

namespace CloudMigrator {

// The saves of the copy, grouped into a few transactions of the writer's store files rather
// than one commit (and one wait for the disk) each. Inside a group each save is a savepoint
// of its own: one that fails leaves nothing of itself and the group keeps the saves before
// it, and the next chunk's lookups read what the earlier ones saved. A group is committed
// once it holds `groupSize` records, and by `commit`. Meanwhile the write-ahead log is copied
// back into the files beside the copy (`PassCheckpoints`) rather than by its commits. Worker;
// disk.
class SaveGroup {
public:
    // The records a group holds before it is committed.
    static constexpr qint64 defaultSize = 10000;

    explicit SaveGroup(ModelContainer& writer, qint64 groupSize = defaultSize);
    // What is still open is committed: saves the caller made stay saved.
    ~SaveGroup();
    SaveGroup(const SaveGroup&) = delete;
    SaveGroup& operator=(const SaveGroup&) = delete;

    // Before a save: opens the group's transaction of every file, unless one is open.
    Expected<void, StoreError> open();
    // After a save (successful or not) that held `records`: the group is committed once it
    // holds enough.
    Expected<void, StoreError> saved(qint64 records);
    // Commits the open group, if any.
    Expected<void, StoreError> commit();

private:
    ModelContainer& m_writer;
    qint64 m_groupSize;
    qint64 m_held = 0;
    bool m_open = false;
    PassCheckpoints m_checkpoints;
};

} // namespace CloudMigrator

} // namespace tirn
