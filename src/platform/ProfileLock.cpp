#include "platform/ProfileLock.h"

#include "base/AppPaths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tirn {

ProfileLock::ProfileLock(QString folder) : m_folder(std::move(folder))
{
}

ProfileLock::~ProfileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ProfileLock::Outcome ProfileLock::acquire()
{
    if (m_held)
        return Outcome::held;
    if (!AppPaths::ensureDir(m_folder)) {
        m_problem = QStringLiteral("le dossier %1 ne peut pas être créé").arg(m_folder);
        return Outcome::unavailable;
    }
    if (m_fd < 0) {
        const QByteArray path = QFile::encodeName(QDir(m_folder).filePath(QString::fromLatin1(fileName)));
        // Close-on-exec: a program started from here (the clipboard's keeper) must not keep
        // the profile after this process has gone.
        // A file planted there (a link to another file, a pipe) is never the guard: no lock on
        // it keeps a second run off the profile.
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (m_fd < 0) {
            m_problem = errno == ELOOP
                ? QStringLiteral("%1 est un lien symbolique").arg(QFile::decodeName(path))
                : QStringLiteral("%1 : %2").arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
            return Outcome::unavailable;
        }
        struct stat info {};
        if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(m_fd);
            m_fd = -1;
            m_problem = QStringLiteral("%1 n'est pas un fichier ordinaire").arg(QFile::decodeName(path));
            return Outcome::unavailable;
        }
    }
    int locked = 0;
    do
        locked = ::flock(m_fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        if (errno == EWOULDBLOCK)
            return Outcome::heldElsewhere;
        m_problem = QString::fromLocal8Bit(std::strerror(errno));
        return Outcome::unavailable;
    }
    m_held = true;
    // Who holds it, for the message a later launch shows; the lock itself is what counts.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(m_fd, 0) == 0)
        (void)!::pwrite(m_fd, pid.constData(), size_t(pid.size()), 0);
    return Outcome::held;
}

std::optional<qint64> ProfileLock::holder() const
{
    if (m_fd < 0)
        return std::nullopt;
    char text[32] = {};
    const ssize_t n = ::pread(m_fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return std::nullopt;
    bool ok = false;
    const qint64 pid = QByteArray(text, int(n)).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
}

} // namespace tirn
