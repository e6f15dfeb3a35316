#pragma once

#include <QtGlobal>

#include <optional>

struct stat;

namespace tirn {

// What the file system says of a file without its bytes being read: which file it is (device
// and inode), its size and the times of its last change. A sync tool that brings another
// computer's file renames a new file into place, and any write into the file moves its change
// time, which no program can set: a file whose stamp is the same holds the same bytes, once the
// stamp is settled.
struct FileStamp {
    // Which file: a file renamed into place is another one.
    qint64 device = 0;
    qint64 inode = 0;
    // In bytes.
    qint64 size = 0;
    // The time its content says it was written (a sync tool may set it to the writer's), and the
    // time the file system last changed it, in nanoseconds since the epoch.
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const FileStamp&) const = default;

    static FileStamp of(const struct stat& info);
    // The stamp of the file open as `fd`, or nothing when the file system does not answer.
    static std::optional<FileStamp> ofOpen(int fd);
    // Whether a change made after `readAtNs` (the wall clock, in nanoseconds since the epoch, when
    // the file's bytes began to be read) must move the stamp: the file changed last well before
    // that moment, so that a change after it has later times however coarse the file system's
    // times are (a second, on some mounts).
    bool settledAt(qint64 readAtNs) const;
    // The wall clock as the file system reads it, for `settledAt`.
    static qint64 wallNowNs();
};

} // namespace tirn
