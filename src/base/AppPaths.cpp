/*
 * Works out the application's folders from the environment and creates them on demand. The path
 * getters only join strings and touch no disk; `tempDir` and `ensureDir` are the ones that make
 * folders, so a caller about to write must call one of them first.
 */
#include "base/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace tirn {

namespace {
QString envDir(const char* name, const char* fallbackUnderHome)
{
    const QByteArray v = qgetenv(name);
    // A relative value is ignored, as the XDG rules ask; otherwise the files would move with the
    // process's working directory.
    if (!v.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(v)))
        return QDir::cleanPath(QString::fromLocal8Bit(v));
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome);
}
} // namespace

QString AppPaths::configHome()
{
    return envDir("XDG_CONFIG_HOME", ".config");
}
QString AppPaths::dataHome()
{
    return envDir("XDG_DATA_HOME", ".local/share");
}
QString AppPaths::cacheHome()
{
    return envDir("XDG_CACHE_HOME", ".cache");
}

QString AppPaths::appConfigDir()
{
    return configHome() + QStringLiteral("/tirn");
}
QString AppPaths::appSupportDir()
{
    return dataHome() + QStringLiteral("/tirn");
}
QString AppPaths::groupContainerDir()
{
    return appSupportDir() + QStringLiteral("/group");
}
QString AppPaths::documentsDir()
{
    return appSupportDir() + QStringLiteral("/Documents");
}
QString AppPaths::groupSettingsFile()
{
    return appConfigDir() + QStringLiteral("/group-settings.json");
}
QString AppPaths::standardSettingsFile()
{
    return appConfigDir() + QStringLiteral("/settings.json");
}

QString AppPaths::tempDir()
{
    QString base;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // The runtime folder is used only if this process can write there; otherwise temporary files
    // go under the cache folder.
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isWritable())
        base = QString::fromLocal8Bit(runtime) + QStringLiteral("/tirn");
    else
        base = cacheHome() + QStringLiteral("/tirn/tmp");
    return ensureDir(base, true) ? base : QString();
}

bool AppPaths::ensureDir(const QString& path, bool privateMode)
{
    if (path.isEmpty())
        return false;
    QFileInfo info(path);
    if (!info.exists()) {
        QStringList missing;
        // Collects the folders that do not exist yet, deepest first, before `mkpath` makes them.
        // For /home/u/.local/share/tirn with only /home/u present, it lists tirn, share and
        // .local; /home/u keeps its mode. The parent test ends the walk at the root, whose parent
        // is itself.
        for (QString folder = QDir::cleanPath(path); !folder.isEmpty() && !QFileInfo::exists(folder);) {
            missing << folder;
            const QString parent = QFileInfo(folder).path();
            if (parent == folder)
                break;
            folder = parent;
        }
        if (!QDir().mkpath(path))
            return false;
        // Folders we make are ours alone, whatever the umask of the process that makes them.
        for (const QString& made : std::as_const(missing))
            ::chmod(QFile::encodeName(made).constData(), 0700);
    }
    // QFileInfo caches what it read before the folder was made. The check then refuses a plain
    // file that sits at this path.
    info.refresh();
    if (!info.isDir())
        return false;
    // Applies to a folder that already existed as well, and fails if its mode cannot be changed,
    // for instance when another user owns it.
    if (privateMode) {
        const QByteArray p = QFile::encodeName(path);
        if (::chmod(p.constData(), 0700) != 0)
            return false;
    }
    return true;
}

bool AppPaths::excludeFromBackups(const QString& folder)
{
    const QString tag = folder + QStringLiteral("/CACHEDIR.TAG");
    if (QFileInfo::exists(tag))
        return true;
    QFile f(tag);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("Signature: 8a477f597d28d172789f06886806bc55\n"
            "# This folder holds files that Tirn can download or rebuild again.\n");
    return true;
}

bool AppPaths::isBareFileName(const QString& name)
{
    // The backslash is refused as well as the slash, and so is a null character, which would cut
    // the name short in system calls.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

} // namespace tirn
