#include "dictation/RecordingsFolder.h"

#include "base/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tirn {

namespace {

const char* const lockName = ".lock";

QString runName()
{
    static const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return name;
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool isRunName(const char* name)
{
    const QUuid id = QUuid::fromString(QLatin1String(name));
    return !id.isNull() && QString::fromLatin1(name) == id.toString(QUuid::WithoutBraces).toUpper();
}

// Whether `fd` is the lock file that `folder` holds now, not one a cleaning launch unlinked.
bool isTheFoldersLock(int fd, const QByteArray& folder)
{
    struct stat held {};
    struct stat named {};
    const QByteArray path = folder + '/' + lockName;
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}

// This run's lock, held until the process ends: never closed.
std::mutex s_thisRunMutex;
int s_thisRunLock = -1;

bool makeThisRun()
{
    const QByteArray root = encoded(RecordingsFolder::root());
    const QByteArray folder = encoded(RecordingsFolder::thisRun());
    if (!AppPaths::ensureDir(RecordingsFolder::root(), true))
        return false;
    // Made under a name that launches pass by, and shown under its own once its lock is held.
    const QByteArray making = root + "/." + encoded(runName()) + ".new";
    if (::mkdir(making.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    const QByteArray lock = making + '/' + lockName;
    const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(making.constData(), folder.constData()) != 0) {
        ::close(fd);
        return false;
    }
    if (s_thisRunLock >= 0)
        ::close(s_thisRunLock);
    s_thisRunLock = fd;
    return true;
}

} // namespace

QString RecordingsFolder::root()
{
    return AppPaths::appSupportDir() + QStringLiteral("/Recordings");
}

QString RecordingsFolder::thisRun()
{
    return root() + QLatin1Char('/') + runName();
}

bool RecordingsFolder::ensureThisRun()
{
    const std::lock_guard lock(s_thisRunMutex);
    // Made again should something have removed it meanwhile.
    if (s_thisRunLock >= 0 && isTheFoldersLock(s_thisRunLock, encoded(thisRun())))
        return true;
    return makeThisRun();
}

RecordingsFolder::Claim::Claim(Claim&& other) noexcept
    : m_folder(std::move(other.m_folder)), m_lockFd(std::exchange(other.m_lockFd, -1))
{
}

RecordingsFolder::Claim& RecordingsFolder::Claim::operator=(Claim&& other) noexcept
{
    if (this != &other) {
        release();
        m_folder = std::move(other.m_folder);
        m_lockFd = std::exchange(other.m_lockFd, -1);
    }
    return *this;
}

RecordingsFolder::Claim::~Claim()
{
    release();
}

void RecordingsFolder::Claim::release()
{
    if (m_lockFd >= 0)
        ::close(std::exchange(m_lockFd, -1));
}

bool RecordingsFolder::Claim::removeIfEmpty()
{
    const QByteArray folder = encoded(m_folder);
    bool empty = true;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && std::strcmp(name, lockName) != 0)
                empty = false;
        }
        ::closedir(dir);
    }
    if (empty) {
        // The lock goes first: a launch that opens it meanwhile makes a new one, finds nothing and
        // removes the folder itself.
        ::unlink((folder + '/' + lockName).constData());
        empty = ::rmdir(folder.constData()) == 0 || errno == ENOENT;
    }
    release();
    return empty;
}

std::vector<RecordingsFolder::Claim> RecordingsFolder::claimEnded()
{
    std::vector<Claim> claims;
    const QByteArray root = encoded(RecordingsFolder::root());
    DIR* dir = ::opendir(root.constData());
    if (!dir)
        return claims;
    const QString own = runName();
    while (const dirent* entry = ::readdir(dir)) {
        if (!isRunName(entry->d_name) || QLatin1String(entry->d_name) == own)
            continue;
        const QByteArray folder = root + '/' + entry->d_name;
        struct stat st {};
        if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // A folder without its lock was being cleared by a launch that ended meanwhile.
        const QByteArray lock = folder + '/' + lockName;
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            continue;
        // Held: its run is still going.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !isTheFoldersLock(fd, folder)) {
            ::close(fd);
            continue;
        }
        claims.emplace_back(QFile::decodeName(folder), fd);
    }
    ::closedir(dir);
    return claims;
}

} // namespace tirn
