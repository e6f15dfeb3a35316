#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/types.h>

struct stat;

namespace tirn {

// One settings file as this process holds it: the values in memory that every `SettingsSuite`
// of its path reads and writes, and the replacement of the file, made on the settings' writer
// thread (`SettingsWriter`). Any thread.
//
// A read compares the file's stamp (device, inode, size, modification time to the nanosecond:
// one stat, no reading) with that of the values in memory and reads the file again only when
// they differ, so another process's replacement is seen by the next read. While this process
// replaces the file itself, reads keep to memory until the replacement ends. What was set and is
// not yet in the file stays over what another process wrote (it is written on top of it); a
// file removed under us starts the suite again from nothing.
class SettingsFile : public std::enable_shared_from_this<SettingsFile> {
public:
    using Changes = QList<QPair<QString, std::optional<QJsonValue>>>;

    explicit SettingsFile(QString path);

    // The one instance of `path` in this process.
    static std::shared_ptr<SettingsFile> forPath(const QString& path);
    // Waits until every settings file of the process holds what was set (or `until`); false when
    // a replacement failed or the time ran out.
    static bool synchronizeAll(std::chrono::steady_clock::time_point until);

    const QString& path() const { return m_path; }
    QJsonValue value(const QString& key);
    QStringList keys();

    // Takes the changes in at once (an absent value removes its key) and asks the writer for a
    // replacement of the file; the keys whose value changed, in the order given.
    QStringList apply(const Changes& changes);

    // Waits until the file holds everything set so far, trying again a replacement that failed;
    // false when it failed or the time ran out.
    bool synchronize(std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());

    // The writer's step: replaces the file with the values in memory. On the writer thread (or,
    // once the process's statics are going, on the caller's). A failure that the file's folder
    // is to blame for, and the next success, go to `SettingsWriteStatus`. After a failure the
    // replacement is tried again on its own, sooner at first and then every few seconds, until
    // it goes through: what was set reaches the file once the folder takes it again, without
    // waiting for another change.
    void write(bool mayLog);
    // The retry armed by a failed replacement is due: puts the replacement on the writer's queue
    // when something still waits to be written. Reaches no disk; any thread.
    void retry();

    // How long after a failed replacement the next one is tried, the first time and at most.
    static constexpr std::chrono::milliseconds firstRetryDelay{250};
    static constexpr std::chrono::milliseconds longestRetryDelay{2000};

    // Removes, beside each of these settings files, the temporaries of replacements that a run
    // ended in the middle of (a kill, a crash), last changed before `before`; only regular files
    // named as `replace` names them. Returns how many went. Reads and writes the disk.
    static int removeLeftovers(const QStringList& paths, const QDateTime& before);

private:
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedSeconds = 0;
        qint64 modifiedNanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Loaded {
        QJsonObject object;
        bool damaged = false; // holds something that is not a settings object, or cannot be read
        Stamp stamp;
    };
    struct Replacement {
        bool written = false;
        bool conflict = false; // another process changed the file meanwhile: nothing was replaced
        bool setAside = false; // the damaged file was moved beside it
        Stamp stamp;           // of the file written
        QString problem;
    };
    struct Pending {
        std::optional<QJsonValue> value;
        quint64 generation = 0;
    };

    static Stamp stampOfPath(const QString& path);
    static Stamp stampOfDescriptor(int fd);
    static Stamp stampOf(const struct stat* st); // nothing: no file
    static Loaded load(const QString& path);
    // Writes `bytes` beside the file, flushes them to disk and puts them in its place, unless
    // the file is no longer the one of `expected`. On the writer thread.
    static Replacement replace(const QString& path, const QByteArray& bytes, bool damaged, Stamp expected, bool mayLog);
    // Brings in what another process wrote; the caller holds no lock.
    void refresh();
    void installLocked(const Loaded& loaded);
    // Puts the replacement on the writer's queue; false when the caller must write it itself.
    bool scheduleLocked();

    const QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_progress;
    QJsonObject m_object;
    bool m_loaded = false;
    bool m_damaged = false;
    Stamp m_stamp;
    QHash<QString, Pending> m_pending; // set, and not yet in the file
    quint64 m_generation = 0;          // of the last change taken in
    quint64 m_written = 0;             // the file holds every change up to this one
    quint64 m_tried = 0;               // the last replacement made was of the changes up to this one
    quint64 m_attempts = 0;
    bool m_lastFailed = false;
    bool m_failureLogged = false;
    bool m_scheduled = false;                  // a replacement waits on the writer's queue
    bool m_writing = false;                    // the writer is replacing the file
    bool m_retryArmed = false;                 // a retry of a failed replacement is on its way
    std::chrono::milliseconds m_retryDelay{0}; // before the next retry; none since the last success
};

namespace settingsfile_testing {
// Runs `hook` on the writer thread as each replacement of a file begins, before it takes the
// values in (nothing: none).
void setBeforeReplace(std::function<void(const QString& path)> hook);
// While held, a retry that comes due puts nothing on the queue (a failed file then waits for
// the next change or `synchronize`).
void holdRetries(bool held);
} // namespace settingsfile_testing

} // namespace tirn
