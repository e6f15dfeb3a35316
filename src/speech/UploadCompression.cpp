/*
 * Decides whether a recording is big enough to shrink before upload and, if so, makes an AAC copy
 * of it in the temporary folder. compressIfLarge measures the file, hands the blocking
 * compressedUploadCopy to the worker pool and resumes with the path of the copy. A transcoding
 * error or an implausible copy comes back as an empty optional, just as a small file does, so the
 * caller needs one fallback: sending the original.
 */
#include "speech/UploadCompression.h"

#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "base/WorkerPool.h"
#include "media/AudioFileConverter.h"
#include "speech/CloudRequest.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace tirn::cloud_request {

namespace {

// The file's size, when it is too large to go as it is.
std::optional<qint64> largeSize(const QString& workingFile)
{
    const QFileInfo info(workingFile);
    // A file that does not exist counts as 0 bytes, so it is treated as small and no copy is
    // tried.
    const qint64 size = info.exists() ? info.size() : 0;
    // The suffix alone picks the limit: a 300000-byte file is large when its suffix is in the PCM
    // list (above 204800) but goes as it is otherwise (below 8388608).
    const qint64 threshold = audioUploadExtensionsPCM().contains(info.suffix().toLower()) ? compressionThresholdPCM
                                                                                          : compressionThresholdOther;
    if (size <= threshold)
        return std::nullopt;
    return size;
}

} // namespace

bool isLargeForUpload(const QString& workingFile)
{
    return largeSize(workingFile).has_value();
}

QCoro::Task<std::optional<QString>> compressIfLarge(QString workingFile)
{
    const std::optional<qint64> large = largeSize(workingFile);
    if (!large)
        co_return std::nullopt;
    const qint64 size = *large;
    // The future is a named object on purpose: GCC 12 destroys a lambda that is a temporary
    // of a co_await expression twice.
    QFuture<std::optional<QString>> copying =
        QtConcurrent::run(&workerPool(), [workingFile, size] { return compressedUploadCopy(workingFile, size); });
    std::optional<QString> copy = co_await copying;
    co_return copy;
}

std::optional<QString> compressedUploadCopy(const QString& source, qint64 sourceSize)
{
    const QString dir = AppPaths::tempDir();
    // A fresh UUID for each copy keeps uploads that run side by side from writing to the same
    // path.
    const QString destination = dir + QStringLiteral("/tirn-upload-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a");
    // With no temporary folder the destination would begin at the file system root, so a failure
    // is built in place of calling the transcoder.
    auto compressed = dir.isEmpty()
        ? Expected<void, Failure>(unexpected(Failure::other(QString::fromLatin1(uploadCompressionDomain),
                                                            QStringLiteral("Dossier temporaire indisponible"), -4)))
        : compressForUpload(source, destination);
    if (!compressed) {
        // A transcode that stops midway may leave a partial file, and no caller ever learns this
        // name to delete it.
        removeTemporaryFile(destination);
        const Failure& e = compressed.error();
        const GenericError* g = e.genericError();
        debugLog(QStringLiteral("UPLOAD compression échouée (fichier original envoyé) : ") + e.localizedDescription()
                     + QStringLiteral(" [") + (g ? g->domain : QStringLiteral("Failure")) + QLatin1Char(' ')
                     + QString::number(g ? g->code : 0) + QLatin1Char(']'),
                 QStringLiteral("FLOW"));
        return std::nullopt;
    }
    const qint64 copySize = QFileInfo(destination).size();
    const double copySeconds = audioDurationSeconds(destination);
    const double sourceSeconds = audioDurationSeconds(source);
    // A 60 s source needs a copy of at least 30 s. When the source's duration cannot be read it is
    // 0, and the copy then only needs some bytes and a positive duration.
    const bool plausible =
        copySize >= 1 && copySeconds > 0 && (sourceSeconds <= 0 || copySeconds >= sourceSeconds * 0.5);
    if (plausible) {
        debugLog(QStringLiteral("UPLOAD compressé : %1 Ko → %2 Ko (m4a AAC 16 kHz mono)")
                     .arg(sourceSize / 1024)
                     .arg(copySize / 1024),
                 QStringLiteral("FLOW"));
        return destination;
    }
    debugLog(QStringLiteral(
                 "UPLOAD compression INVRAISEMBLABLE (%1 o, %2 s pour une source de %3 s) → fichier ORIGINAL envoyé")
                 .arg(copySize)
                 .arg(QString::asprintf("%.1f", copySeconds))
                 .arg(QString::asprintf("%.1f", sourceSeconds)),
             QStringLiteral("FLOW"));
    removeTemporaryFile(destination);
    return std::nullopt;
}

Expected<void, Failure> compressForUpload(const QString& source, const QString& destination)
{
    QFile::remove(destination);
    return AudioFileConverter::transcodeToAac(source, destination, 32000);
}

double audioDurationSeconds(const QString& file)
{
    return AudioFileConverter::durationSeconds(file);
}

} // namespace tirn::cloud_request
