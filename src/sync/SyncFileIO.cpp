#include "sync/SyncFileIO.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tirn {

namespace {

// Qt tells a failure's reason as text only: the number is the one its failing call left.
int lastFailure()
{
    return errno != 0 ? errno : EIO;
}

} // namespace

int SyncFileIO::writeAtomically(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(folder).filePath(name);
    // QSaveFile would write through a link at the final name into the file it points to: a
    // link put there by another computer is replaced instead, as a rename over it would be.
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(encoded.constData(), &info) == 0 && S_ISLNK(info.st_mode) && ::unlink(encoded.constData()) != 0)
        return errno;
    errno = 0;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return lastFailure();
    // Private from the first byte, also where an older file had wider rights.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(bytes) != bytes.size())
        return lastFailure(); // the temporary file goes with `file`
    if (!file.commit())
        return lastFailure();
    return 0;
}

Expected<std::unique_ptr<QFile>, QString> SyncFileIO::openRegular(const QString& path, qint64 maxBytes, bool* missing)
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
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return unexpected(file->errorString());
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return unexpected(QStringLiteral("pas un fichier ordinaire"));
    if (info.st_size > maxBytes)
        return unexpected(QStringLiteral("trop volumineux (%1 octets)").arg(qint64(info.st_size)));
    return file;
}

Expected<QByteArray, QString> SyncFileIO::readRegular(const QString& path, qint64 maxBytes, bool* missing)
{
    auto file = openRegular(path, maxBytes, missing);
    if (!file)
        return unexpected(file.error());
    return readOpened(**file, maxBytes);
}

Expected<QByteArray, QString> SyncFileIO::readOpened(QFile& file, qint64 maxBytes)
{
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return unexpected(QStringLiteral("trop volumineux"));
    if (file.error() != QFileDevice::NoError)
        return unexpected(file.errorString());
    return bytes;
}

QString SyncFileIO::errnoText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

} // namespace tirn
