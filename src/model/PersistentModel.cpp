/*
 * Tells which stored row an object stands for, and whether two objects share it.
 */
#include "model/PersistentModel.h"

namespace tirn {

PersistentIdentifier PersistentModel::persistentModelID() const
{
    return PersistentIdentifier{&modelType(), m_storePath, m_rowID};
}

bool PersistentModel::isSameRecord(const PersistentModel& other) const
{
    if (this == &other)
        return true;
    // Unsaved objects all have row number 0, so comparing identifiers could match unrelated ones.
    if (m_rowID == 0 || other.m_rowID == 0)
        return false;
    return persistentModelID() == other.persistentModelID();
}

} // namespace tirn
