#pragma once

#include <QString>

namespace tirn {

// An advisory lock (flock) on a lock file, held for the object's life: our processes take it
// around every read, write and removal of the shared documents, so none of them reads a
// file while another replaces or removes it. Blocks while another process holds it: worker
// threads only. When the lock file cannot be opened the work goes on unlocked.
class FolderLock {
public:
    enum class Mode { shared, exclusive };
    FolderLock(const QString& lockFile, Mode mode);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

} // namespace tirn
