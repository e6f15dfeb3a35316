#pragma once

#include <QString>

#include <optional>

namespace tirn {

// One running application per profile: a lock on a file in the user's data folder, where the
// store lives, held for as long as the process lives. Unlike the meeting point in the runtime
// folder (`AppInstanceGuard`), it holds across runtime folders, so a second login of the same
// user cannot start a second program on the same store and settings. The kernel lets the lock
// go with the process however it ends (a crash, SIGKILL): no guard is ever left stale. The
// file is not passed on to the programs this one starts. Touches the disk: at launch only.
class ProfileLock {
public:
    enum class Outcome {
        held,          // this process holds the profile
        heldElsewhere, // another process holds it
        unavailable,   // the lock could not be taken at all (no folder, no lock on its file system, a
                       // link or another kind of file in the lock file's place)
    };

    static constexpr const char* fileName = "instance.lock";

    explicit ProfileLock(QString folder);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    // Tries once, without waiting; the lock stays held until this object goes.
    Outcome acquire();
    // The lock the launch took already on this profile's file (`ProfileLockFile`), held from
    // now on as `acquire` would hold it.
    void adopt(int fd);
    const QString& folder() const { return m_folder; }
    // Why the lock could not be taken (`unavailable`).
    const QString& problem() const { return m_problem; }
    // The process that holds the profile, as it wrote itself into the file; nothing when unknown.
    std::optional<qint64> holder() const;

private:
    QString m_folder;
    QString m_problem;
    int m_fd = -1;
    bool m_held = false;
};

} // namespace tirn
