#include "sync/SyncFileIO.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tirn {

int SyncFileIO::writeAtomically(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QByteArray finalPath = QFile::encodeName(QDir(folder).filePath(name));
    const QByteArray tempPath = QFile::encodeName(QDir(folder).filePath(QLatin1Char('.') + name + QStringLiteral(".tmp")));
    const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    // A temporary file left by an older run may carry wider rights: the file is private.
    int failure = ::fchmod(fd, 0600) != 0 ? errno : 0;
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (!failure && left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failure = errno;
            break;
        }
        data += written;
        left -= written;
    }
    if (!failure && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && !failure)
        failure = errno;
    if (!failure && ::rename(tempPath.constData(), finalPath.constData()) != 0)
        failure = errno;
    if (failure)
        ::unlink(tempPath.constData());
    return failure;
}

Expected<QByteArray, QString> SyncFileIO::readRegular(const QString& path, qint64 maxBytes, bool* missing)
{
    if (missing)
        *missing = false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int number = errno;
        if (missing && number == ENOENT)
            *missing = true;
        return unexpected(errnoText(number));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return unexpected(file.errorString());
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return unexpected(QStringLiteral("pas un fichier ordinaire"));
    if (info.st_size > maxBytes)
        return unexpected(QStringLiteral("trop volumineux (%1 octets)").arg(qint64(info.st_size)));
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return unexpected(QStringLiteral("trop volumineux"));
    if (file.error() != QFileDevice::NoError)
        return unexpected(file.errorString());
    return bytes;
}

QString SyncFileIO::errnoText(int number) { return QString::fromLocal8Bit(std::strerror(number)); }

} // namespace tirn
