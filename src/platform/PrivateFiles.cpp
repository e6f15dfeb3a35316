#include "platform/PrivateFiles.h"

#include "base/AppPaths.h"

#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tirn {

namespace {

// Deeper than anything we create; a bound all the same.
constexpr int maxDepth = 32;

int tightenDirectory(int fd, int depth)
{
    int changed = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 07700) == 0)
        ++changed;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return changed;
    }
    const int dfd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat child {};
        if (::fstatat(dfd, name, &child, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(child.st_mode))
            continue;
        if (S_ISDIR(child.st_mode)) {
            if (depth >= maxDepth)
                continue;
            const int childFd = ::openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd >= 0)
                changed += tightenDirectory(childFd, depth + 1);
        } else if ((child.st_mode & 077) != 0
                   && ::fchmodat(dfd, name, child.st_mode & 07700, AT_SYMLINK_NOFOLLOW) == 0) {
            ++changed;
        }
    }
    ::closedir(dir);
    return changed;
}

// A folder itself, never what a link at its place points to; -1 when it cannot be opened.
int openFolder(const QString& path)
{
    if (path.isEmpty())
        return -1;
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

int PrivateFiles::tighten(const QString& root)
{
    const int fd = openFolder(root);
    return fd < 0 ? 0 : tightenDirectory(fd, 0);
}

bool PrivateFiles::isOurTemporaryName(const QString& name)
{
    // The recorder's (named "tirn-mac-" by earlier versions), the upload compressor's and the
    // silence trimmer's copies, and the content handed to the clipboard's keeper.
    static const QRegularExpression pattern(QStringLiteral(
        "^(?:(?:tirn-recording|tirn-mac|tirn-upload|vad)-([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})"
        "\\.m4a|tirn-clipboard-([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}))$"));
    const QRegularExpressionMatch match = pattern.match(name);
    return match.hasMatch() && !QUuid::fromString(match.captured(match.captured(1).isEmpty() ? 2 : 1)).isNull();
}

int PrivateFiles::removeStaleTemporaryFiles(const QString& folder, const QDateTime& before)
{
    const int fd = openFolder(folder);
    if (fd < 0)
        return 0;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    const qint64 limit = before.toSecsSinceEpoch();
    int removed = 0;
    const int dfd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!isOurTemporaryName(QFile::decodeName(entry->d_name)))
            continue;
        struct stat st {};
        // A file still being written by this run is newer than its start.
        if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_mtim.tv_sec >= limit)
            continue;
        // A recording with its dictation's description beside it is a dictation the run ended
        // in the middle of: the application hands it to the offline queue rather than lose it.
        if (std::strncmp(entry->d_name, "tirn-recording-", 15) == 0
            || std::strncmp(entry->d_name, "tirn-mac-", 9) == 0) {
            std::string description(entry->d_name);
            description.replace(description.size() - 4, 4, ".json");
            struct stat described {};
            if (::fstatat(dfd, description.c_str(), &described, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
        }
        if (::unlinkat(dfd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

QStringList PrivateFiles::applicationFolders()
{
    QStringList folders = {AppPaths::appSupportDir(), AppPaths::appConfigDir()};
    const QString temporary = AppPaths::tempDir();
    if (!temporary.isEmpty())
        folders << temporary;
    return folders;
}

PrivateFiles::StartupReport PrivateFiles::secureAtStartup(const QDateTime& launched)
{
    StartupReport report;
    const QStringList folders = applicationFolders();
    for (const QString& folder : folders)
        report.tightened += tighten(folder);
    report.removed = removeStaleTemporaryFiles(AppPaths::tempDir(), launched);
    return report;
}

} // namespace tirn
