#pragma once

#include <QString>

#include <vector>

namespace tirn {

// Where recordings are written from their first byte: "Recordings" in the application's data
// folder, which outlives a log-out, a reboot and a power cut (the temporary folder does not).
// Each run writes into a folder of its own ("<run UUID>"), which holds a lock file (".lock")
// that the run keeps locked for as long as it lives: the kernel lets the lock go when the
// process ends, however it ends, so a launch tells the folders of runs that are over from those
// of a run still going by the lock alone, whatever the clock says. A folder is made under a
// name the launches pass by (".<run UUID>.new") and renamed once its lock is held.
class RecordingsFolder {
public:
    // The folder of every run's folder; nothing is made.
    static QString root();
    // This run's folder: its path, fixed for the run, made by `ensureThisRun`. Any thread; no disk.
    static QString thisRun();
    // Makes this run's folder (0700) and takes its lock, once for the run; false when it cannot
    // be made. Any thread; disk.
    static bool ensureThisRun();

    // The folder of a run that is over, locked by the one who claimed it until the claim goes:
    // meanwhile no other launch takes it up. Movable, not copyable.
    class Claim {
    public:
        Claim(QString folder, int lockFd) : m_folder(std::move(folder)), m_lockFd(lockFd) {}
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&& other) noexcept;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        // Lets the folder go as it is.
        ~Claim();

        const QString& folder() const { return m_folder; }
        // Removes the folder when nothing is left in it but its lock, then lets it go; false
        // when something was left (it stays for a later launch). Disk.
        bool removeIfEmpty();

    private:
        void release();

        QString m_folder;
        int m_lockFd = -1;
    };
    // Claims the folders of runs that are over (their lock is free), this run's aside. Disk.
    static std::vector<Claim> claimEnded();
};

} // namespace tirn
