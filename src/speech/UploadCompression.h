#pragma once

#include "base/Expected.h"
#include "base/Failure.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn::cloud_request {

inline constexpr qint64 compressionThresholdPCM = 204800;    // uncompressed formats
inline constexpr qint64 compressionThresholdOther = 8388608; // everything else
inline constexpr const char* uploadCompressionDomain = "TirnUploadCompression";

// For a recording too large to send as it is, a smaller AAC copy ("tirn-upload-<UUID>.m4a"
// in the private temporary folder) made off the main thread; none for a small file or when
// compression fails or gives an implausible copy. Never fails. The caller owns the copy.
QCoro::Task<std::optional<QString>> compressIfLarge(QString workingFile);
// Whether `compressIfLarge` makes a copy of the file rather than let it go as it is (a stat).
bool isLargeForUpload(const QString& workingFile);

// Blocking: makes and checks the copy. Leaves no file behind when it returns none.
std::optional<QString> compressedUploadCopy(const QString& source, qint64 sourceSize);
// Blocking: AAC 16 kHz mono at 32 kbit/s.
Expected<void, Failure> compressForUpload(const QString& source, const QString& destination);
// Seconds of audio in the file; 0 when it cannot be read.
double audioDurationSeconds(const QString& file);

} // namespace tirn::cloud_request
