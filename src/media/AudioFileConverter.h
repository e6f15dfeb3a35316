#pragma once

#include "base/Expected.h"
#include "base/Failure.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace tirn {

// Reads any audio file FFmpeg understands as 16 kHz mono float samples, and writes AAC in an
// MPEG-4 (".m4a") file. Blocking and stateless: call it off the main thread. Files it
// creates have mode 0600.
class AudioFileConverter {
public:
    static constexpr int sampleRate = 16000;
    static constexpr const char* errorDomain = "AudioFileConverter";

    // Every sample of the file's best audio stream, resampled and mixed down.
    static Expected<std::vector<float>, Failure> decode16kMono(const QString& path);
    // Streams the file through in blocks, so memory stays small whatever its length.
    static Expected<void, Failure> decode16kMono(const QString& path,
                                                 const std::function<void(const float*, size_t)>& sink);
    // Every sample of the file's best audio stream at `rate` Hz in `channels` interleaved
    // channels.
    static Expected<std::vector<float>, Failure> decode(const QString& path, int rate, int channels);

    // Writes `samples` as AAC 16 kHz mono at `bitRate` bits per second into `destination`
    // (replaced if it exists).
    static Expected<void, Failure> writeAac(const QString& destination, const float* samples, size_t count,
                                            int bitRate);
    // Converts `source` into such a file.
    static Expected<void, Failure> transcodeToAac(const QString& source, const QString& destination, int bitRate);

    // The length of the file's audio in seconds; 0 when it cannot be read.
    static double durationSeconds(const QString& path);

    // The encoded packets of the file's best audio stream as reading it takes them, without
    // decoding them: a digest of each (its bytes and its time in samples), in order, up to where
    // a cut file's audio ends. Two files with the same digests read back as the same samples.
    static Expected<std::vector<quint64>, Failure> packetDigests(const QString& path);
    // The digest of one packet: its bytes and its time, counted in samples from the audio's start.
    static quint64 packetDigest(const uint8_t* data, int size, qint64 time);
};

} // namespace tirn
