#include "model/DeletionTombstone.h"

#include "base/Clock.h"
#include "model/ModelContext.h"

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
    static const RecordType type = RecordType::define<T>("DeletionTombstone",
                                                         {
                                                             column("id", &T::id, ColumnOption::indexed),
                                                             column("recordID", &T::recordID, ColumnOption::indexed),
                                                             column("typeRaw", &T::typeRaw),
                                                             column("deletedAt", &T::deletedAt),
                                                             column("dedupSalt", &T::dedupSalt),
                                                         });
    return type;
}

QString DeletionTombstone::typeRawOf(Kind kind)
{
    switch (kind) {
    case Kind::note:
        return QStringLiteral("note");
    case Kind::mode:
        return QStringLiteral("mode");
    case Kind::prompt:
        return QStringLiteral("prompt");
    case Kind::dictionary:
        return QStringLiteral("dictionary");
    }
    return QString();
}

void DeletionTombstone::record(const QUuid& recordID, Kind kind, const QDateTime& deletedAt, ModelContext& context)
{
    // A failed fetch only means a new tombstone: a deletion is never left untraced.
    FetchDescriptor<DeletionTombstone> sameRecord;
    sameRecord.where = {ColumnMatch::equal(QStringLiteral("recordID"), recordID)};
    const auto existing = context.fetch<DeletionTombstone>(sameRecord);
    if (existing) {
        for (const auto& tombstone : *existing) {
            if (tombstone->recordID != recordID)
                continue;
            if (deletedAt > tombstone->deletedAt)
                tombstone->deletedAt = deletedAt;
            tombstone->typeRaw = typeRawOf(kind);
            return;
        }
    }
    context.insert(std::make_shared<DeletionTombstone>(recordID, typeRawOf(kind), deletedAt));
}

} // namespace tirn
