#pragma once

// What the context's reads and saves both ask of a record and of the thread they run on.
#include "model/PersistentModel.h"
#include "model/store/ModelContainer.h"

#include <QThread>

#include <vector>

namespace tirn {

inline void assertOwnerThread(const ModelContainer& container)
{
    Q_ASSERT(QThread::currentThread() == container.thread());
    Q_UNUSED(container);
}

inline bool isExternal(const RecordColumn& c)
{
    return hasOption(c.options, ColumnOption::externalStorage);
}

// Whether the object no longer encodes as its snapshot (the row as last read or saved).
inline bool isChanged(const PersistentModel& object, const std::vector<SqlValue>& snapshot)
{
    return object.modelType().encode(object) != snapshot;
}

} // namespace tirn
