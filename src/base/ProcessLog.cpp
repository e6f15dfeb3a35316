/*
 * Keeps the latest log entries in memory, in one process-wide queue guarded by a mutex, and hands
 * out copies of them.
 */
#include "base/ProcessLog.h"

#include "base/Clock.h"

#include <deque>
#include <mutex>

namespace tirn {

namespace {

struct Ring {
    std::mutex mutex;
    std::deque<ProcessLog::Entry> entries;
};

Ring& ring()
{
    // Never destroyed: a worker may still write while the process exits.
    static Ring& r = *new Ring;
    return r;
}

} // namespace

void ProcessLog::write(const QString& subsystem, const QString& category, Level level, const QString& message)
{
    // Built before the lock to keep the locked part short, so threads writing together may store
    // entries slightly out of date order.
    Entry entry{Clock::now(), subsystem, category, level, message};
    Ring& r = ring();
    std::lock_guard lock(r.mutex);
    r.entries.push_back(std::move(entry));
    while (r.entries.size() > capacity)
        r.entries.pop_front();
}

std::vector<ProcessLog::Entry> ProcessLog::entries(const QDateTime& since)
{
    Ring& r = ring();
    std::lock_guard lock(r.mutex);
    std::vector<Entry> result;
    // Tests each entry instead of stopping early, as dates may be out of order; the bound itself
    // is included.
    for (const Entry& e : r.entries) {
        if (e.date >= since)
            result.push_back(e);
    }
    return result;
}

void ProcessLog::clear()
{
    Ring& r = ring();
    std::lock_guard lock(r.mutex);
    r.entries.clear();
}

} // namespace tirn
