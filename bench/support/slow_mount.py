# A read-only view of the folder BACKING at MOUNTPOINT through FUSE, each of whose calls waits
# DELAY seconds first, as a busy network disk does, with nothing of it kept in the kernel's
# caches: python3 slow_mount.py BACKING MOUNTPOINT DELAY (Debian's python3-fusepy). It stays in
# the foreground until the mount is taken away (umount MOUNTPOINT).
import errno
import os
import sys
import time

sys.path.insert(0, "/usr/lib/python3/dist-packages")
from fusepy import FUSE, FuseOSError, Operations  # noqa: E402

STAT_FIELDS = ("st_atime", "st_ctime", "st_gid", "st_mode", "st_mtime", "st_nlink", "st_size", "st_uid")
STATFS_FIELDS = ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files", "f_flag",
                 "f_frsize", "f_namemax")


class SlowView(Operations):
    def __init__(self, backing, delay):
        self.backing = backing
        self.delay = delay

    def _path(self, path):
        time.sleep(self.delay)
        return os.path.join(self.backing, path.lstrip("/"))

    def access(self, path, mode):
        if not os.access(self._path(path), mode):
            raise FuseOSError(errno.EACCES)

    def getattr(self, path, fh=None):
        try:
            st = os.lstat(self._path(path))
        except OSError as error:
            raise FuseOSError(error.errno)
        return {field: getattr(st, field) for field in STAT_FIELDS}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def readlink(self, path):
        return os.readlink(self._path(path))

    def statfs(self, path):
        st = os.statvfs(self._path(path))
        return {field: getattr(st, field) for field in STATFS_FIELDS}

    def open(self, path, flags):
        return os.open(self._path(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        time.sleep(self.delay)
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)


if __name__ == "__main__":
    FUSE(SlowView(sys.argv[1], float(sys.argv[3])), sys.argv[2], foreground=True, ro=True, attr_timeout=0,
         entry_timeout=0, negative_timeout=0)
