#include "platform/ProfileLockFile.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tirn {

int ProfileLockFile::open(const char* path)
{
    // Close-on-exec: a program started from here (the clipboard's keeper) must not keep the
    // profile after this process has gone. A file planted there (a link to another file, a pipe)
    // is never the guard: no lock on it keeps a second run off the profile.
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = ENOTSUP;
        return -1;
    }
    return fd;
}

ProfileLockFile::Locked ProfileLockFile::lock(int fd)
{
    int locked = 0;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked == 0)
        return Locked::held;
    return errno == EWOULDBLOCK ? Locked::heldElsewhere : Locked::failed;
}

void ProfileLockFile::noteHolder(int fd)
{
    char pid[32];
    const int length = std::snprintf(pid, sizeof pid, "%lld\n", static_cast<long long>(::getpid()));
    if (length > 0 && ::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, pid, size_t(length), 0);
}

} // namespace tirn
