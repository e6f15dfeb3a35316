#pragma once

#include <qcoro/qcorotask.h>

namespace tirn {

class ModelContext;

// Copies of one correction event can reach the store as several TransformationStat rows
// sharing an `id`; this collapses each such group back to one row holding the values of
// its earliest-created copy. The whole table is scanned once (until the flag
// "tirn.transformStatDedup.v1" is set in the standard settings), and again only while it
// holds more than 20,000 rows. Main thread; reads and writes the store in pages, giving
// the thread back between them.
namespace DuplicateStatPurge {

// Runs the purge unless one is running already; returns when that purge has ended. Never
// fails: store errors stay inside.
QCoro::Task<> runSingleFlight(ModelContext& context);
// The purge itself (only `runSingleFlight` calls it). It takes the container's pass lock
// for its scan and replacement.
QCoro::Task<> run(ModelContext& context);

constexpr const char* doneKey = "tirn.transformStatDedup.v1";

} // namespace DuplicateStatPurge

} // namespace tirn
