#include "sync/FileStamp.h"

#include <ctime>

#include <sys/stat.h>

namespace tirn {

namespace {

// Above the coarsest times a file system in use keeps (whole seconds), with room to spare.
constexpr qint64 settledNs = 3'000'000'000LL;

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1'000'000'000LL + qint64(time.tv_nsec);
}

} // namespace

FileStamp FileStamp::of(const struct stat& info)
{
    return FileStamp{qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size), nanoseconds(info.st_mtim),
                     nanoseconds(info.st_ctim)};
}

std::optional<FileStamp> FileStamp::ofOpen(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return of(info);
}

bool FileStamp::settledAt(qint64 readAtNs) const
{
    return changedNs <= readAtNs - settledNs && modifiedNs <= readAtNs - settledNs;
}

qint64 FileStamp::wallNowNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

} // namespace tirn
