#pragma once

#include "base/Expected.h"
#include "base/Failure.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace tirn {

// What a look at a file chosen by the user tells before it goes to the transcription pipeline.
struct AudioFileInfo {
    double durationSeconds = 0; // 0 when the headers do not say
    QString formatName;         // FFmpeg's name of the container
};

// Checks that a file handed in by the user (dropped or picked) is audio that the decoder can
// read: a regular file (never a pipe, a device or a folder, which could block a reader), read
// only through the local-file protocol, with a decodable audio stream. Blocking calls belong
// off the main thread; `probeInBackground` does that.
class AudioFileProbe {
public:
    static constexpr const char* errorDomain = "AudioFileProbe";
    enum Code { notRegularFile = 1, notAudio = 2 };

    static Expected<AudioFileInfo, Failure> probe(const QString& path);
    // The same on a worker thread; resumes on the caller's thread.
    static QCoro::Task<Expected<AudioFileInfo, Failure>> probeInBackground(QString path);
};

} // namespace tirn
