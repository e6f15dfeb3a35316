#include "speech/DictationAudioArchive.h"

#include "core/Clock.h"
#include "model/Transcription.h"
#include "platform/AppPaths.h"
#include "speech/local/LocalModelIntegrity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

namespace tirn {

namespace {

bool hasName(const Transcription& record)
{
    return record.audioFileName && !record.audioFileName->isEmpty();
}

} // namespace

std::optional<QString> DictationAudioArchive::folderURL()
{
    const QString applicationSupport = AppPaths::dataHome();
    if (!AppPaths::ensureDir(applicationSupport))
        return std::nullopt;
    return QDir(applicationSupport).filePath(QStringLiteral("DictationAudio"));
}

QString DictationAudioArchive::defaultFileName(const Transcription& record)
{
    return record.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a");
}

std::optional<QString> DictationAudioArchive::save(Transcription& record)
{
    const std::optional<QString> folder = folderURL();
    if (!folder)
        return std::nullopt;

    // A name that is not a bare file name (a path, "..") names nothing we may touch.
    if (hasName(record) && !record.safeAudioFileName())
        return std::nullopt;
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
    if (!AppPaths::ensureDir(*folder))
        return std::nullopt;
    LocalModelIntegrity::excludeFromBackup(*folder);

    const QString path = QDir(*folder).filePath(name);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*record.audioData) != record.audioData->size() || !file.commit())
        return std::nullopt;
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
        const std::optional<QString> folder = folderURL();
        const std::optional<QString> path = folder ? record.audioFilePath(*folder) : std::nullopt;
        if (path)
            QFile::remove(*path);
    }
    record.audioFileName.reset();
    record.audioData.reset();
}

} // namespace tirn
