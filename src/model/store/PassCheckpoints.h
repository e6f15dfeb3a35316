#pragma once

#include <QStringList>

#include <atomic>
#include <memory>

namespace tirn {

class ModelContainer;

// While a long pass saves page after page on the main thread, the store's write-ahead log is
// copied back into the store files (a checkpoint: the log's pages written into the file, then
// a wait for the disk) by a worker over a connection of its own, instead of by whichever of
// the main thread's commits crosses SQLite's threshold. Lives for one step of a pass; the
// container's own checkpoints come back when it goes, and one more runs on a worker then if
// the step saved anything.
// Main thread.
class PassCheckpoints {
public:
    explicit PassCheckpoints(ModelContainer& container);
    ~PassCheckpoints();
    PassCheckpoints(const PassCheckpoints&) = delete;
    PassCheckpoints& operator=(const PassCheckpoints&) = delete;

    // After a save: a checkpoint of every store file starts on a worker, unless the last one
    // is still running. Disk, on a worker.
    void afterSave();

private:
    void start();

    ModelContainer& m_container;
    QStringList m_files;
    std::shared_ptr<std::atomic<bool>> m_running;
    bool m_saved = false;
};

} // namespace tirn
