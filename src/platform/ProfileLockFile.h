#pragma once

namespace tirn {

// The lock file behind `ProfileLock`, without Qt: the launcher takes the profile with it before
// the program's libraries are loaded, and `ProfileLock` goes on holding what it took. Touches
// the disk.
class ProfileLockFile {
public:
    enum class Locked { held, heldElsewhere, failed };

    // The file, made when missing, never through a link or as another kind of file, and not
    // passed on to the programs this one starts; -1 and errno (ENOTSUP for a file that is not
    // a regular one) otherwise.
    static int open(const char* path);
    // Tries once, without waiting; errno tells a failure.
    static Locked lock(int fd);
    // Writes who holds it, for the message a later launch shows; the lock itself is what counts.
    static void noteHolder(int fd);
};

} // namespace tirn
