#pragma once

#include "base/Expected.h"
#include "base/Failure.h"
#include "speech/local/SegmentedDecoding.h"
#include "speech/local/SystemRecognizerCache.h"

#include <QFuture>
#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace tirn {

// A recording decoded by the system recogniser while it is being made. What the recording's
// file will read back goes to the cache's worker as it comes, in the blocks a file is decoded
// in (`SegmentedDecoding`), so that at the end only the rest of the file remains to decode,
// and the text is the file's own: when every sample fed came with its packet's digest and the
// file holds those very packets, it reads back as what was fed; otherwise the file is decoded
// and checked block by block against what was decoded, and where the two part, only the
// utterance that holds the first block that differs, and what follows it, is decoded again. The decoder is out of the cache from the
// creation to `finish` or `cancel`. Callable from any thread; never blocks. Await its futures
// (a blocking wait may run a finish on the waiting thread, ahead of the samples still queued).
class SystemRecognizerStream {
public:
    // Samples handed to the decoder at a time, for a stream as for a file: one frame of the
    // recording's encoder (64 ms), so that the decoder follows the recording frame by frame and
    // what is left at the stop is about a frame's work, not a quarter second's.
    static constexpr size_t blockSamples = SegmentedDecoding::blockSamples;

    struct Heard {
        QString text;
        // The file's samples whose decoding before `finish` was kept: all of them when the file
        // holds the very packets fed; else all that was fed in whole blocks when it was the file's
        // beginning, or up to the utterance where the two part (0 when they part in the first).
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
    // The same for what one encoded packet of the file decodes to (none for a packet that holds
    // only the encoder's priming), with the packet's digest (`AudioFileConverter::packetDigest`).
    void feed(const float* samples, size_t count, quint64 packet);
    // The text of the finished recording `audioFile`: what was fed is checked against the file
    // (its packets, or else its samples) and what it holds beyond is decoded (from the utterance
    // where they part, when they do).
    // Nothing when the model cannot be loaded, the file cannot be read or decoding fails.
    // Reads the disk. Once; afterwards, or after `cancel`, nothing.
    QFuture<std::optional<Heard>> finish(QString audioFile);
    // Drops the utterance; the decoder goes back to the cache.
    void cancel();

    // Decodes the whole file on `recognizer` (between utterances) as the stream decodes what it
    // is fed: the text, nothing on a decoding error, or the reader's failure. Blocking.
    static Expected<std::optional<QString>, Failure> decodeFile(PocketSphinxRecognizer& recognizer,
                                                                const QString& path);

private:
    struct State;
    // The recording's file as decoded: its samples as the decoder takes them, and the digest
    // of each whole block.
    struct FileRead {
        bool read = false;
        std::vector<qint16> samples;
        std::vector<quint64> digests;
    };
    static FileRead readFile(const QString& path);
    void queue(const float* samples, size_t count, std::optional<quint64> packet);
    // Worker only: the end when the file is not known to hold what was fed.
    static std::optional<Heard> finishFromTheFile(State& state, const QString& path);

    std::shared_ptr<State> m_state;
    SystemRecognizerCache& m_cache;
    std::atomic<bool> m_closed{false};
};

} // namespace tirn
