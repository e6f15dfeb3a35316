#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tirn::bench {

// When files of some folders were written (inotify's IN_MODIFY, on a thread of its own, stamped
// on CLOCK_MONOTONIC in milliseconds as the event is read; SQLite's shared-memory files left
// out, which readers write too): a bound on when another process's write reached a file,
// tighter than the end of a look that found it there.
class FileChangeClock {
public:
    explicit FileChangeClock(const QStringList& folders);
    ~FileChangeClock();
    FileChangeClock(const FileChangeClock&) = delete;
    FileChangeClock& operator=(const FileChangeClock&) = delete;

    bool watching() const { return m_watching; }
    // The latest write seen in [from, to], if any.
    std::optional<double> latestWriteBetween(double from, double to) const;

private:
    void run();

    int m_inotify = -1;
    int m_stop[2] = {-1, -1};
    bool m_watching = false;
    mutable std::mutex m_mutex;
    std::vector<double> m_writes;
    std::thread m_thread;
};

} // namespace tirn::bench
