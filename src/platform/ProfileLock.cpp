/*
 * Claims a profile folder for one process through a lock file, and keeps in words why a claim
 * failed. `acquire` makes the folder, opens the file, locks it and writes this process's id into
 * it, while `adopt` starts from a descriptor that was locked earlier. Both leave their descriptor
 * in `m_fd`, which `holder` reads and the destructor closes.
 */
#include "platform/ProfileLock.h"

#include "base/AppPaths.h"
#include "platform/ProfileLockFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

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
    // A descriptor left by an attempt that found the lock held elsewhere is used again; until then
    // it lets `holder` read who has the profile.
    if (m_fd < 0) {
        const QByteArray path = QFile::encodeName(QDir(m_folder).filePath(QString::fromLatin1(fileName)));
        m_fd = ProfileLockFile::open(path.constData());
        if (m_fd < 0) {
            // Copied at once, since the calls below may change errno.
            const int error = errno;
            const QString file = QFile::decodeName(path);
            if (error == ELOOP)
                m_problem = QStringLiteral("%1 est un lien symbolique").arg(file);
            else if (error == ENOTSUP)
                m_problem = QStringLiteral("%1 n'est pas un fichier ordinaire").arg(file);
            else
                m_problem = QStringLiteral("%1 : %2").arg(file, QString::fromLocal8Bit(std::strerror(error)));
            return Outcome::unavailable;
        }
    }
    switch (ProfileLockFile::lock(m_fd)) {
    case ProfileLockFile::Locked::heldElsewhere:
        return Outcome::heldElsewhere;
    case ProfileLockFile::Locked::failed:
        m_problem = QString::fromLocal8Bit(std::strerror(errno));
        return Outcome::unavailable;
    case ProfileLockFile::Locked::held:
        break;
    }
    m_held = true;
    ProfileLockFile::noteHolder(m_fd);
    return Outcome::held;
}

void ProfileLock::adopt(int fd)
{
    if (fd < 0 || m_fd >= 0)
        return;
    m_fd = fd;
    m_held = true;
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
    // The note is an id and a newline, so "4242\n" gives 4242; text that is not a number above
    // zero counts as unknown.
    const qint64 pid = QByteArray(text, int(n)).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
}

} // namespace tirn
