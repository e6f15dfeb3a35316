/*
 * Keeps a dictation's audio as a private file in the archive folder and takes it away again.
 * Before touching a file, save() and remove() make sure the recordings of the old folder have been
 * moved, then find the folder and a path for the record's name. The record and the disk are kept
 * in step: save() stores a new name only after the file is complete, and purge() deletes the file
 * while the record still holds the name that leads to it. Migration does not overwrite a recording
 * already in the archive.
 */
#include "speech/DictationAudioArchive.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "model/Transcription.h"
#include "speech/local/LocalModelIntegrity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tirn {

namespace {

const QString folderName = QStringLiteral("DictationAudio");
const QString cacheTag = QStringLiteral("CACHEDIR.TAG");

bool hasName(const Transcription& record)
{
    return record.audioFileName && !record.audioFileName->isEmpty();
}

void makePrivate(const QString& file)
{
    ::chmod(QFile::encodeName(file).constData(), 0600);
}

// Never replaces a file already at `to`: with errno EEXIST when one is there.
bool renameWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // The kernel checks for the target and renames in one step, so no file can appear at the
    // target between a test and the move.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Other errors go back with errno untouched, since moveIntoArchive() tells a taken name from a
    // real failure by it.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link refuses an existing name just the same.
    if (::link(source.constData(), target.constData()) != 0)
        return false;
    ::unlink(source.constData());
    return true;
}

bool sameBytes(const QString& a, const QString& b)
{
    QFile first(a), second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
        return false;
    // Reads blocks of 1 MiB, so long recordings are not held in memory whole. A read that gives
    // nothing before the end counts as a difference, which makes the caller keep both files.
    while (!first.atEnd()) {
        const QByteArray chunk = first.read(1 << 20);
        if (chunk.isEmpty() || chunk != second.read(chunk.size()))
            return false;
    }
    return true;
}

// True when the recording at `from` is now in `folder`, under its name or, when a different
// recording already has that name, under a free one beside it.
bool moveIntoArchive(const QString& from, const QString& folder, const QString& name)
{
    const QString target = QDir(folder).filePath(name);
    if (renameWithoutReplacing(from, target)) {
        makePrivate(target);
        return true;
    }
    // Depends on errno from the failed rename, so no other call may come between the two.
    if (errno != EEXIST)
        return false;
    // The same recording is already archived, so the old copy can go. If it cannot be deleted the
    // result is false and the file counts as left.
    if (QFileInfo(target).isFile() && sameBytes(from, target))
        return QFile::remove(from);
    // The number goes before the last suffix: "a.b.m4a" splits into "a.b" and "m4a" and becomes
    // "a.b-1.m4a".
    const QFileInfo parts(name);
    const QString suffix = parts.suffix().isEmpty() ? QString() : QLatin1Char('.') + parts.suffix();
    // Tries -1 to -99 and moves on only when a name is taken. When all are taken the recording
    // stays in the old folder.
    for (int n = 1; n < 100; ++n) {
        const QString other =
            QDir(folder).filePath(parts.completeBaseName() + QLatin1Char('-') + QString::number(n) + suffix);
        if (renameWithoutReplacing(from, other)) {
            makePrivate(other);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

std::optional<QString> DictationAudioArchive::folderURL()
{
    const QString applicationSupport = AppPaths::appSupportDir();
    if (!AppPaths::ensureDir(applicationSupport, true))
        return std::nullopt;
    return QDir(applicationSupport).filePath(folderName);
}

DictationAudioArchive::Migration DictationAudioArchive::migrateLegacyFolder()
{
    Migration result;
    const QString legacy = QDir(AppPaths::dataHome()).filePath(folderName);
    if (!QFileInfo(legacy).isDir())
        return result;
    // Until the recordings are moved, nobody else may read them where they are.
    ::chmod(QFile::encodeName(legacy).constData(), 0700);

    // The list is taken before anything moves, and sorted by name so that clashes are numbered in
    // a repeatable order.
    const QFileInfoList entries =
        QDir(legacy).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    const std::optional<QString> folder = folderURL();
    // When the archive folder cannot be prepared the loop still runs, and counts the recordings as
    // left.
    const bool ready = folder && AppPaths::ensureDir(*folder, true);
    if (ready)
        LocalModelIntegrity::excludeFromBackup(*folder);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName() == cacheTag)
            continue;
        // A link is not a recording of ours: it stays, and so does whatever it points at.
        if (ready && !entry.isSymLink() && entry.isFile()
            && moveIntoArchive(entry.filePath(), *folder, entry.fileName()))
            ++result.moved;
        else
            ++result.left;
    }

    QDir old(legacy);
    // Lists again, this time with directories, which the first list omits: a subfolder or an
    // unmoved file keeps the old folder in place.
    const QStringList remaining = old.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (remaining.isEmpty() || remaining == QStringList{cacheTag}) {
        old.remove(cacheTag);
        QDir().rmdir(legacy);
    }
    return result;
}

void DictationAudioArchive::purge(Transcription& record, const QString& sourceLabel, const QString& callingFile)
{
    // The file goes first, because remove() needs the name still in the record to find it.
    remove(record);
    record.purgeContent(sourceLabel, callingFile);
}

void DictationAudioArchive::purge(Transcription& record)
{
    remove(record);
    record.purgeContent();
}

QString DictationAudioArchive::defaultFileName(const Transcription& record)
{
    return record.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a");
}

void DictationAudioArchive::migrateLegacyFolderOnce()
{
    // C++ initialises a local static once and makes other threads wait meanwhile. The comma drops
    // the counts and yields the value to store.
    static const bool migrated = (migrateLegacyFolder(), true);
    (void)migrated;
}

std::optional<QString> DictationAudioArchive::save(Transcription& record)
{
    migrateLegacyFolderOnce();
    const std::optional<QString> folder = folderURL();
    if (!folder)
        return std::nullopt;

    // A name that is not a bare file name (a path, "..") names nothing we may touch.
    if (hasName(record) && !record.safeAudioFileName())
        return std::nullopt;
    // A file already there wins: it is returned as it is, even if the record also holds audioData.
    // A name whose file is missing goes on and is written again under that name.
    if (hasName(record)) {
        const QString existing = QDir(*folder).filePath(*record.audioFileName);
        if (QFileInfo(existing).isFile())
            return existing;
    }

    if (!record.audioData || record.audioData->isEmpty())
        return std::nullopt;
    // An empty name counts as none: the file takes the record's own name.
    const bool named = hasName(record);
    const QString name = named ? *record.audioFileName : defaultFileName(record);
    if (!AppPaths::ensureDir(*folder, true))
        return std::nullopt;
    LocalModelIntegrity::excludeFromBackup(*folder);

    const QString path = QDir(*folder).filePath(name);
    // QSaveFile writes to a temporary file and puts it at the path only on commit(), so a failed
    // step leaves no partial recording there. Permissions are set before the first byte, so the
    // audio is not readable by others while it is written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(*record.audioData) != record.audioData->size() || !file.commit())
        return std::nullopt;
    // The date is set through the application's clock. The recording is already complete here, so
    // failing to open it again does not make the save fail.
    QFile written(path);
    if (written.open(QIODevice::ReadWrite))
        written.setFileTime(Clock::now(), QFileDevice::FileModificationTime);

    if (!named)
        record.audioFileName = name;
    return path;
}

void DictationAudioArchive::remove(Transcription& record)
{
    if (hasName(record)) {
        migrateLegacyFolderOnce();
        const std::optional<QString> folder = folderURL();
        const std::optional<QString> path = folder ? record.audioFilePath(*folder) : std::nullopt;
        if (path)
            QFile::remove(*path);
    }
    // Cleared outside the condition, so a record that holds audio but no file name is emptied too.
    record.audioFileName.reset();
    record.audioData.reset();
}

} // namespace tirn
