#pragma once

#include "media/AacFileWriter.h"
#include "media/RecordingTail.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

// The file a recording is written into as it is heard ("tirn-recording-<UUID>.m4a" in this run's
// folder of `RecordingsFolder`, which outlives the session, AAC in fragments: media/AacFileWriter),
// encoded on a thread of its own in the order the audio comes, so that the main thread never
// waits on the encoder or the disk. A write the system refuses (a full disk) cuts the file where
// its last whole fragment ends, and the owner is told. Main thread.
class RecordingFile {
public:
    // A file that could not be written to its end.
    struct Cut {
        int error = 0;          // the system's (ENOSPC…)
        double keptSeconds = 0; // what the file reads back
        // Why, as the user reads it ("disque plein"…).
        QString cause() const;
    };
    using CutHandler = std::function<void(const Cut&)>;

    RecordingFile();
    // Waits for the encoder's last task.
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // A new recording's path, in this run's folder (made with the file). No disk.
    static QString newPath();

    // Tells `handler` on `context`'s thread, once per file, as soon as a file is cut. `context`
    // outlives this file.
    void setCutHandler(QObject* context, CutHandler handler);

    // Creates the file (and this run's folder) for audio of this shape (disk, on the encoder's thread).
    // What `write` is given meanwhile waits behind it. `readBack` hears what the file will read back.
    QCoro::Task<bool> open(QString path, int rate, int channels, AacFileWriter::SampleFormat format,
                           AacFileWriter::ReadBackSink readBack = {});
    // Encodes whole frames of interleaved PCM into the open file; nothing when none is open.
    void write(const QByteArray& pcm);
    // Completes the file (what is left of the encoder's delay, the index of the fragments); a
    // file that cannot be completed is left as written. Nothing when none is open.
    QCoro::Task<bool> finish();
    // Completes the file as `finish` does and, in the same task on the encoder's thread, reads it
    // back whole: what the file holds the moment it is complete, with no other thread to wait
    // for. Nothing when none is open or the file cannot be read.
    QCoro::Task<std::optional<QByteArray>> finishAndRead();
    bool isOpen() const { return m_writer != nullptr; }
    // How the last file opened was cut, once it was (told, or found by `finish`).
    std::optional<Cut> cut() const;

private:
    struct CutState;

    std::shared_ptr<AacFileWriter> m_writer;
    QString m_path; // of the file open, or last opened
    std::shared_ptr<CutState> m_cut;
    QObject* m_cutContext = nullptr;
    CutHandler m_cutHandler;
    QThreadPool m_encoderPool; // one thread: writes keep their order
};

} // namespace tirn
