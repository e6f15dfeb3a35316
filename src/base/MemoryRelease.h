#pragma once

#include <QObject>
#include <QTimer>

namespace tirn {

// Gives back to the system the memory that long work left free but held: what the store
// connections that outlive a pass keep in their page caches, and the free lists of the
// allocator (one per thread that allocated), which otherwise keep an idle program at the size
// of its largest pass. Asked for at the end of each long pass; made once no other pass has
// ended for a moment, so that a run of passes gives back once. Main thread; the allocator's
// trim runs on a worker.
class MemoryRelease : public QObject {
    Q_OBJECT

public:
    static MemoryRelease& shared();

    // After a long pass: the release comes once things have been quiet for `quiet`.
    void requestSoon();
    // Now, the trim awaited (tests, benchmarks). Main thread.
    void releaseNow();
    // How many releases were made in this run.
    int releases() const { return m_releases; }

    static constexpr int quietMs = 2000;

Q_SIGNALS:
    // Before the trim, on the main thread: what holds memory it can let go of does so.
    void releasing();
    // The trim is done (on the main thread).
    void released();

private:
    MemoryRelease();
    void release(bool wait);

    QTimer m_quiet;
    int m_releases = 0;
};

} // namespace tirn
