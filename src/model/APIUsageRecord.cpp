/*
 * Gives a usage record its starting values and tells the store which member belongs to which
 * column. The constructor and the column table must both follow the fields declared in the header.
 */
#include "model/APIUsageRecord.h"

#include "base/Clock.h"
#include "base/RandomUuid.h"
#include "model/CloudDedupable.h"

namespace tirn {

// Stops the build if id or dedupSalt is lost or no longer converts to QUuid, which
// dedupKeeperIndex relies on.
static_assert(CloudDedupable<APIUsageRecord>);

APIUsageRecord::APIUsageRecord() : id(RandomUuid::make()), date(Clock::now()), dedupSalt(RandomUuid::make())
{
}

const RecordType& APIUsageRecord::recordType()
{
    using T = APIUsageRecord;
    // Built once, at the first call, and shared by reference afterwards. A field left out of this
    // list is not described to the store.
    static const RecordType type = RecordType::define<T>("APIUsageRecord",
                                                         {
                                                             column("id", &T::id, ColumnOption::indexed),
                                                             column("date", &T::date),
                                                             column("providerRaw", &T::providerRaw),
                                                             column("model", &T::model),
                                                             column("kindRaw", &T::kindRaw),
                                                             column("inputTokens", &T::inputTokens),
                                                             column("outputTokens", &T::outputTokens),
                                                             column("audioSeconds", &T::audioSeconds),
                                                             column("costUSD", &T::costUSD),
                                                             column("dedupSalt", &T::dedupSalt),
                                                         });
    return type;
}

} // namespace tirn
