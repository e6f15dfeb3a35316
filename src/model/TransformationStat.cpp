/*
 * Builds transformation statistics and maps them to their stored columns. The default constructor
 * gives a new record its identity, salt and time, and the full one builds on it before setting the
 * given values.
 */
#include "model/TransformationStat.h"

#include "base/Clock.h"
#include "base/RandomUuid.h"

namespace tirn {

// The column list is put together once, at the first call, and shared by all records through
// modelType().
const RecordType& TransformationStat::recordType()
{
    static const RecordType type =
        RecordType::define<TransformationStat>("TransformationStat",
                                               {
                                                   column("id", &TransformationStat::id, ColumnOption::indexed),
                                                   column("fixCount", &TransformationStat::fixCount),
                                                   column("wordCount", &TransformationStat::wordCount),
                                                   column("source", &TransformationStat::source),
                                                   column("createdAt", &TransformationStat::createdAt),
                                                   column("dedupSalt", &TransformationStat::dedupSalt),
                                               });
    return type;
}

TransformationStat::TransformationStat()
    : id(RandomUuid::make()), createdAt(Clock::now()), dedupSalt(RandomUuid::make())
{
}

// The identity and salt are new for each object, even when two are built from the same values.
TransformationStat::TransformationStat(qint64 fixes, qint64 words, const QString& src, const QDateTime& at)
    : TransformationStat()
{
    fixCount = fixes;
    wordCount = words;
    source = src;
    // Replaces the current time set by the delegated constructor with the time passed in.
    createdAt = at;
}

} // namespace tirn
