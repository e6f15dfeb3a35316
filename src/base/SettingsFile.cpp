#include "base/SettingsFile.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/SettingsWriteStatus.h"
#include "base/SettingsWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tirn {

namespace {

struct FileRegistry {
    std::mutex mutex;
    std::map<QString, std::shared_ptr<SettingsFile>> files;
};

FileRegistry& registry()
{
    static FileRegistry r;
    return r;
}

std::atomic<bool> s_retriesHeld{false};

std::mutex& replaceHookMutex()
{
    static std::mutex m;
    return m;
}

std::function<void(const QString&)>& beforeReplaceHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

void runBeforeReplaceHook(const QString& path)
{
    std::function<void(const QString&)> hook;
    {
        std::lock_guard lock(replaceHookMutex());
        hook = beforeReplaceHook();
    }
    if (hook)
        hook(path);
}

// Keeps a damaged file beside the suite before a write replaces it, so no setting is lost
// without a trace. Returns false when the file could not be moved.
bool setDamagedFileAside(const QString& path, bool mayLog)
{
    const QString stem = path + QLatin1Char('.') + Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem + QStringLiteral(".corrupt");
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".corrupt");
    if (!QFile::rename(path, aside))
        return false;
    QFile::setPermissions(aside, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (mayLog)
        debugLog(QStringLiteral("APP réglages : fichier illisible mis de côté (%1) — valeurs par défaut")
                     .arg(QFileInfo(aside).fileName()),
                 QStringLiteral("FLOW"));
    return true;
}

} // namespace

SettingsFile::SettingsFile(QString path) : m_path(std::move(path))
{
}

std::shared_ptr<SettingsFile> SettingsFile::forPath(const QString& path)
{
    FileRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    std::shared_ptr<SettingsFile>& file = r.files[path];
    if (!file)
        file = std::make_shared<SettingsFile>(path);
    return file;
}

bool SettingsFile::synchronizeAll(std::chrono::steady_clock::time_point until)
{
    std::vector<std::shared_ptr<SettingsFile>> files;
    {
        FileRegistry& r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto& [path, file] : r.files)
            files.push_back(file);
    }
    bool all = true;
    for (const auto& file : files)
        all = file->synchronize(until) && all;
    return all;
}

SettingsFile::Stamp SettingsFile::stampOfPath(const QString& path)
{
    struct stat st {};
    return stampOf(::stat(QFile::encodeName(path).constData(), &st) == 0 ? &st : nullptr);
}

SettingsFile::Stamp SettingsFile::stampOfDescriptor(int fd)
{
    struct stat st {};
    return stampOf(fd >= 0 && ::fstat(fd, &st) == 0 ? &st : nullptr);
}

SettingsFile::Stamp SettingsFile::stampOf(const struct stat* st)
{
    if (!st)
        return {};
    return {true, st->st_dev, st->st_ino, st->st_size, qint64(st->st_mtim.tv_sec), qint64(st->st_mtim.tv_nsec)};
}

SettingsFile::Loaded SettingsFile::load(const QString& path)
{
    Loaded loaded;
    // A file rewritten in place while it is read is read again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {{}, QFileInfo(path).isFile(), stampOfPath(path)};
        const Stamp before = stampOfDescriptor(f.handle());
        const QByteArray bytes = f.readAll();
        const bool readFailed = f.error() != QFileDevice::NoError;
        loaded.stamp = stampOfDescriptor(f.handle());
        loaded.object = {};
        loaded.damaged = readFailed;
        if (!readFailed && !bytes.isEmpty()) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
            if (error.error != QJsonParseError::NoError || !doc.isObject())
                loaded.damaged = true;
            else
                loaded.object = doc.object();
        }
        if (before == loaded.stamp)
            break;
    }
    return loaded;
}

void SettingsFile::refresh()
{
    bool loaded = false;
    Stamp known;
    {
        std::lock_guard lock(m_mutex);
        if (m_writing)
            return;
        loaded = m_loaded;
        known = m_stamp;
    }
    // One stat when nothing changed; the file is read, outside the lock, only when it did.
    if (loaded && stampOfPath(m_path) == known)
        return;
    const Loaded fresh = load(m_path);
    std::lock_guard lock(m_mutex);
    if (m_writing || (m_loaded && fresh.stamp == m_stamp))
        return;
    installLocked(fresh);
}

void SettingsFile::installLocked(const Loaded& loaded)
{
    const bool removed = m_loaded && m_stamp.exists && !loaded.stamp.exists;
    m_object = loaded.object;
    m_damaged = loaded.damaged;
    m_stamp = loaded.stamp;
    m_loaded = true;
    if (removed) {
        // Whoever removed the file meant the suite to start again: nothing waits to be written.
        m_pending.clear();
        m_written = m_generation;
        m_progress.notify_all();
        return;
    }
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (it->value)
            m_object.insert(it.key(), *it->value);
        else
            m_object.remove(it.key());
    }
}

QJsonValue SettingsFile::value(const QString& key)
{
    refresh();
    std::lock_guard lock(m_mutex);
    return m_object.value(key);
}

QStringList SettingsFile::keys()
{
    refresh();
    std::lock_guard lock(m_mutex);
    return m_object.keys();
}

QStringList SettingsFile::apply(const Changes& changes)
{
    refresh();
    QStringList changed;
    std::unique_lock lock(m_mutex);
    for (const auto& [key, value] : changes) {
        if (value) {
            // Writing what is already there would only cost a flush to disk.
            if (m_object.value(key) == *value)
                continue;
            m_object.insert(key, *value);
        } else if (m_object.contains(key))
            m_object.remove(key);
        else
            continue;
        changed.append(key);
        m_pending.insert(key, Pending{value, m_generation + 1});
    }
    if (changed.isEmpty())
        return changed;
    ++m_generation;
    const bool queued = scheduleLocked();
    lock.unlock();
    if (!queued)
        write(false);
    return changed;
}

bool SettingsFile::scheduleLocked()
{
    if (m_scheduled)
        return true;
    m_scheduled = SettingsWriter::schedule(shared_from_this());
    return m_scheduled;
}

bool SettingsFile::synchronize(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(m_mutex);
    const quint64 target = m_generation;
    if (m_written >= target)
        return true;
    const quint64 attemptsBefore = m_attempts;
    // A replacement that failed is tried again now rather than at the next change.
    if (!m_scheduled && !m_writing && !scheduleLocked()) {
        lock.unlock();
        write(false);
        lock.lock();
    }
    const auto done = [&] {
        return m_written >= target || (m_attempts > attemptsBefore && m_tried >= target && m_lastFailed);
    };
    if (until == std::chrono::steady_clock::time_point::max())
        m_progress.wait(lock, done);
    else
        m_progress.wait_until(lock, until, done);
    return m_written >= target;
}

SettingsFile::Replacement SettingsFile::replace(const QString& path, const QByteArray& bytes, bool damaged,
                                                Stamp expected, bool mayLog)
{
    Replacement r;
    if (damaged) {
        if (!setDamagedFileAside(path, mayLog)) {
            r.problem = QStringLiteral("le fichier illisible n'a pas pu être mis de côté");
            return r;
        }
        r.setAside = true;
        expected = {};
    }
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        r.problem = QString::fromLocal8Bit(std::strerror(errno));
        return r;
    }
    bool ok = ::fchmod(fd, 0600) == 0;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? n : 0;
    }
    ok = ok && ::fdatasync(fd) == 0;
    if (!ok)
        r.problem = QString::fromLocal8Bit(std::strerror(errno));
    // The new file's stamp, taken before it replaces the old one: what reads will find.
    r.stamp = stampOfDescriptor(fd);
    ::close(fd);
    // Another process's change made while this file was flushed is not written over: it is
    // taken in and the replacement made again.
    if (ok && stampOfPath(path) != expected) {
        r.conflict = true;
        ok = false;
    }
    if (ok && ::rename(temporary.constData(), target.constData()) != 0) {
        r.problem = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    if (!ok)
        ::unlink(temporary.constData());
    r.written = ok;
    return r;
}

void SettingsFile::write(bool mayLog)
{
    runBeforeReplaceHook(m_path);
    Replacement r;
    quint64 generation = 0;
    bool damaged = false;
    std::unique_lock lock(m_mutex, std::defer_lock);
    for (int attempt = 0;; ++attempt) {
        // What another process wrote meanwhile is kept under what is set here.
        refresh();
        lock.lock();
        // Once the statics are going, a caller's own write may meet the queue's last one.
        m_progress.wait(lock, [this] { return !m_writing; });
        m_scheduled = false;
        if (m_written >= m_generation)
            return;
        generation = m_generation;
        const QByteArray bytes = QJsonDocument(m_object).toJson(QJsonDocument::Compact);
        damaged = m_damaged;
        const Stamp expected = m_stamp;
        m_writing = true;
        lock.unlock();

        r = replace(m_path, bytes, damaged, expected, mayLog);

        lock.lock();
        m_writing = false;
        if (!r.conflict || attempt == 4)
            break;
        if (r.setAside)
            m_damaged = false;
        m_progress.notify_all();
        lock.unlock();
    }
    ++m_attempts;
    m_tried = generation;
    bool logFailure = false;
    std::optional<std::chrono::milliseconds> retryIn;
    // The screens hear of a folder that refuses the file, not of another process's changes.
    const bool refused = !r.written && !r.conflict;
    if (r.written) {
        m_written = std::max(m_written, generation);
        m_stamp = r.stamp;
        m_damaged = false;
        m_lastFailed = false;
        m_failureLogged = false;
        m_retryDelay = {};
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->generation <= generation)
                it = m_pending.erase(it);
            else
                ++it;
        }
    } else {
        // The values stay in memory, over whatever the file now holds, and go at the next write.
        m_stamp = stampOfPath(m_path);
        m_damaged = damaged && !r.setAside;
        m_lastFailed = true;
        logFailure = mayLog && !m_failureLogged;
        m_failureLogged = true;
        if (r.problem.isEmpty())
            r.problem = QStringLiteral("le fichier change sans cesse");
        // The writer's own replacements are tried again on their own; a caller's own write, once
        // the statics are going, is the last one.
        if (mayLog && !m_retryArmed) {
            m_retryDelay = m_retryDelay.count() == 0 ? firstRetryDelay : std::min(m_retryDelay * 2, longestRetryDelay);
            m_retryArmed = true;
            retryIn = m_retryDelay;
        }
    }
    m_progress.notify_all();
    lock.unlock();
    if (logFailure)
        debugLog(QStringLiteral("APP réglages : écriture de %1 impossible (%2) — valeurs gardées en mémoire, "
                                "nouvel essai toutes les quelques secondes")
                     .arg(QFileInfo(m_path).fileName(), r.problem),
                 QStringLiteral("FLOW"));
    if (retryIn && !SettingsWriter::retryLater(shared_from_this(), *retryIn)) {
        lock.lock();
        m_retryArmed = false;
        lock.unlock();
    }
    if (!mayLog)
        return;
    if (r.written)
        SettingsWriteStatus::shared().reportSuccess(m_path);
    else if (refused)
        SettingsWriteStatus::shared().reportFailure(m_path, r.problem);
}

void SettingsFile::retry()
{
    std::lock_guard lock(m_mutex);
    m_retryArmed = false;
    if (m_written >= m_generation || m_writing || s_retriesHeld)
        return;
    // Once the statics are going, the run's end writes the file itself.
    (void)scheduleLocked();
}

int SettingsFile::removeLeftovers(const QStringList& paths, const QDateTime& before)
{
    int removed = 0;
    for (const QString& path : paths) {
        const QFileInfo file(path);
        const QDir folder = file.absoluteDir();
        // What `replace` leaves when the process ends between the temporary's creation and its
        // renaming: the file's name, a dot and six letters or digits.
        const QRegularExpression ours(
            QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(file.fileName())));
        const QStringList names = folder.entryList({file.fileName() + QStringLiteral(".??????")},
                                                   QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
        for (const QString& name : names) {
            const QFileInfo leftover(folder.filePath(name));
            if (!ours.match(name).hasMatch() || leftover.isSymLink() || !leftover.isFile()
                || leftover.lastModified() >= before)
                continue;
            if (QFile::remove(leftover.filePath()))
                ++removed;
        }
    }
    return removed;
}

namespace settingsfile_testing {
void setBeforeReplace(std::function<void(const QString& path)> hook)
{
    std::lock_guard lock(replaceHookMutex());
    beforeReplaceHook() = std::move(hook);
}

void holdRetries(bool held)
{
    s_retriesHeld = held;
}
} // namespace settingsfile_testing

} // namespace tirn
