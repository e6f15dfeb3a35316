#pragma once

#include "base/Expected.h"
#include "base/Failure.h"
#include "speech/local/SystemRecognizerCache.h"

#include <QFuture>
#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace tirn {

// One utterance of the system recogniser decoded while it is being recorded. What the
// recording's file will read back goes to the cache's worker as it comes, in the blocks a file
// is decoded in, so that at the end only the rest of the file remains to decode, and the text
// is the file's own. The decoder is out of the cache from the creation to `finish` or `cancel`.
// Callable from any thread; never blocks. Await its futures (a blocking wait may run a
// finish on the waiting thread, ahead of the samples still queued).
class SystemRecognizerStream {
public:
    // Samples handed to the decoder at a time, for a stream as for a file: one frame of the
    // recording's encoder (64 ms), so that the decoder follows the recording frame by frame and
    // what is left at the stop is about a frame's work, not a quarter second's.
    static constexpr size_t blockSamples = 1024;

    struct Heard {
        QString text;
        // The file's samples decoded before `finish`; 0 when what was fed was not the file's
        // beginning and the whole file was decoded at the end.
        qint64 decodedAhead = 0;
    };

    explicit SystemRecognizerStream(
        SystemRecognizerCache& cache,
        SystemRecognizerCache::Configuration configuration = SystemRecognizerCache::Configuration::standard());
    // Cancels an utterance neither finished nor cancelled.
    ~SystemRecognizerStream();
    SystemRecognizerStream(const SystemRecognizerStream&) = delete;
    SystemRecognizerStream& operator=(const SystemRecognizerStream&) = delete;

    // 16 kHz mono samples as reading the file back gives them, in order; ignored once the
    // stream is finished or cancelled.
    void feed(const float* samples, size_t count);
    // The text of the finished recording `audioFile`: what was fed is checked against the
    // file's beginning and the rest of the file is decoded (all of it when they differ).
    // Nothing when the model cannot be loaded, the file cannot be read or decoding fails.
    // Reads the disk. Once; afterwards, or after `cancel`, nothing.
    QFuture<std::optional<Heard>> finish(QString audioFile);
    // Drops the utterance; the decoder goes back to the cache.
    void cancel();

    // Decodes the whole file as one utterance on `recognizer` (between utterances), in the
    // stream's blocks: the text, nothing on a decoding error, or the reader's failure. Blocking.
    static Expected<std::optional<QString>, Failure> decodeFile(PocketSphinxRecognizer& recognizer,
                                                                const QString& path);

private:
    struct State;
    // The recording's file as decoded, against what the worker will have decoded ahead of it.
    struct FileRead {
        bool read = false;
        // It holds at least `ahead` samples, their digest, and `rest` what follows them.
        bool holdsAhead = false;
        quint64 aheadDigest = 0;
        std::vector<qint16> rest;
    };
    static FileRead readFile(const QString& path, qint64 ahead);

    std::shared_ptr<State> m_state;
    SystemRecognizerCache& m_cache;
    std::atomic<bool> m_closed{false};
    // Samples handed to `feed`, from the recorder's thread.
    std::atomic<qint64> m_fed{0};
};

} // namespace tirn
