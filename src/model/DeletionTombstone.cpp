#include "model/DeletionTombstone.h"

#include "core/Clock.h"

namespace tirn {

DeletionTombstone::DeletionTombstone()
    : id(QUuid::createUuid()), recordID(QUuid::createUuid()), deletedAt(Clock::now()), dedupSalt(QUuid::createUuid())
{
}

DeletionTombstone::DeletionTombstone(const QUuid& recordID_, const QString& typeRaw_, const QDateTime& deletedAt_)
    : DeletionTombstone()
{
    recordID = recordID_;
    typeRaw = typeRaw_;
    deletedAt = deletedAt_;
}

const RecordType& DeletionTombstone::recordType()
{
    using T = DeletionTombstone;
    static const RecordType type = RecordType::define<T>("DeletionTombstone", {
        column("id", &T::id, ColumnOption::indexed),
        column("recordID", &T::recordID, ColumnOption::indexed),
        column("typeRaw", &T::typeRaw),
        column("deletedAt", &T::deletedAt),
        column("dedupSalt", &T::dedupSalt),
    });
    return type;
}

} // namespace tirn
