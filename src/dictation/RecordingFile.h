#pragma once

#include "media/AacFileWriter.h"

#include <QByteArray>
#include <QString>
#include <QThreadPool>

#include <memory>

#include <qcoro/qcorotask.h>

namespace tirn {

// The file a recording is written into as it is heard ("tirn-mac-<UUID>.m4a" in this run's
// folder of `RecordingsFolder`, which outlives the session, AAC in fragments: media/AacFileWriter),
// encoded on a thread of its own in the order the audio comes, so that the main thread never
// waits on the encoder or the disk. Main thread.
class RecordingFile {
public:
    RecordingFile();
    // Waits for the encoder's last task.
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // A new recording's path, in this run's folder (made with the file). No disk.
    static QString newPath();

    // Creates the file (and this run's folder) for audio of this shape (disk, on the encoder's thread). What `write`
    // is given meanwhile waits behind it. `readBack` hears what the file will read back.
    QCoro::Task<bool> open(QString path, int rate, int channels, AacFileWriter::SampleFormat format,
                           AacFileWriter::ReadBackSink readBack = {});
    // Encodes whole frames of interleaved PCM into the open file; nothing when none is open.
    void write(const QByteArray& pcm);
    // Completes the file (what is left of the encoder's delay, the index of the fragments); a
    // file that cannot be completed is left as written. Nothing when none is open.
    QCoro::Task<bool> finish();
    bool isOpen() const { return m_writer != nullptr; }

private:
    std::shared_ptr<AacFileWriter> m_writer;
    QThreadPool m_encoderPool; // one thread: writes keep their order
};

} // namespace tirn
