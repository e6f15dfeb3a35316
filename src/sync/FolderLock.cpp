/*
 * Opens or creates the lock file and waits in `flock` until the lock is granted, starting over
 * when a signal interrupts the wait.
 */
#include "sync/FolderLock.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tirn {

FolderLock::FolderLock(const QString& lockFile, Mode mode)
{
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, and the lock
    // with it.
    m_fd = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return;
    const int operation = mode == Mode::exclusive ? LOCK_EX : LOCK_SH;
    int result = 0;
    do
        result = ::flock(m_fd, operation);
    while (result != 0 && errno == EINTR);
    m_held = result == 0;
}

FolderLock::~FolderLock()
{
    if (m_fd < 0)
        return;
    if (m_held)
        ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
}

} // namespace tirn
