#pragma once

#include "media/RecordingTail.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct SwrContext;
struct AVAudioFifo;
struct AVFrame;
struct AVPacket;

namespace tirn {

// Encodes interleaved PCM into an MPEG-4 AAC file (".m4a"): 16 kHz, mono, 40 kbit/s, whatever
// the input's rate and channels. The file is written in fragments: each write that completes an
// encoded frame (64 ms) hands what it encoded to the system as a fragment at once, the first
// with the file's header, so that a file cut at any moment (a crash, a kill) reads back all but
// what the encoder still held, and that, with a tail file, is written beside it at each write
// (`RecordingTail`); every second the system is told to start putting the file on the disk, so
// that a power cut soon after a crash finds it there. A finished file reads as any other. A
// write the system refuses (a full disk) ends the file where its last whole fragment ends: it
// reads back up to there, and the writer takes nothing more. Not thread-safe: one thread opens,
// writes and finishes it.
class AacFileWriter {
public:
    enum class SampleFormat { int16, int32, float32, uint8 };
    // Hears the file while it is written: each encoded packet decoded again at once, as reading
    // the finished file gives it back (16 kHz mono float, without the encoder's priming
    // samples; none for the packets that hold only those), with the packet's digest as reading
    // the file finds it (`AudioFileConverter::packetDigest`). Once per packet, in the file's
    // order, on the writing thread.
    using ReadBackSink = std::function<void(const float* samples, size_t count, quint64 packet)>;
    static constexpr int outputRate = 16000;
    static constexpr int outputBitRate = 40000;
    // How often the system is told to put the file on the disk while it is written.
    static constexpr int syncIntervalMs = 1000;

    AacFileWriter() = default;
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;

    // Applies to the next `open`; a file still writes when its read-back cannot be set up.
    void setReadBackSink(ReadBackSink sink) { m_readBackSink = std::move(sink); }
    // Applies to the next `open`: what the file does not hold yet is kept in this file, made and
    // removed with the file's end (a file still writes when it cannot be made).
    void setTailFile(QString path) { m_tailPath = std::move(path); }
    // Creates the file (0600), replacing one of that name.
    bool open(const QString& path, int inputRate, int inputChannels, SampleFormat format);
    // Whole input frames only; a trailing partial frame is dropped. False once the file could not
    // be written.
    bool write(const QByteArray& interleaved);
    // Flushes the encoder and completes the file; the writer is closed afterwards. A file cut by
    // a refused write is left as it reads.
    bool finish();
    bool isOpen() const { return m_format != nullptr; }
    // The system's error (ENOSPC…) once a write to the file was refused; 0 before.
    int writeError() const { return m_writeError; }
    // Seconds of audio the file reads back as it stands: what its whole fragments hold.
    double keptSeconds() const;

    // The file's output, for FFmpeg's callbacks.
    int writeOut(const uint8_t* data, int size);
    int64_t seekOut(int64_t offset, int whence);

private:
    bool encodeAvailable(bool flush);
    bool sendFrame(AVFrame* frame);
    // Writes what the current fragment holds, whole, to the file.
    bool flushFragment();
    // What the fragments do not hold yet goes to the tail file.
    void keepTail(const float* converted, size_t count);
    // After a refused write: the file ends where its last whole fragment ends.
    void cutAtTheLastFragment();
    void openReadBack();
    void readBack(const AVPacket* packet);
    void closeReadBack();
    void close();

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVStream* m_stream = nullptr;
    SwrContext* m_resampler = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_inputChannels = 0;
    int m_bytesPerInputFrame = 0;
    int m_inputRate = 0;
    qint64 m_nextPts = 0;
    qint64 m_muxedUpTo = 0;      // the end of the last packet handed to the muxer, in samples
    qint64 m_fragmentedUpTo = 0; // the end of the last packet in written fragments
    int m_fd = -1;
    int m_writeError = 0;
    qint64 m_wholeBytes = 0; // the file's size at the end of its last whole fragment
    qint64 m_lastSyncMs = 0;
    QString m_tailPath;
    RecordingTail m_tail;
    std::vector<float> m_tailSamples; // the output from `m_tailStart` on
    qint64 m_tailStart = 0;
    bool m_headerFlushed = false;
    bool m_headerWritten = false;
    ReadBackSink m_readBackSink;
    AVCodecContext* m_readBack = nullptr; // the decoder of the packets, while read back
    AVFrame* m_readBackFrame = nullptr;
    qint64 m_readBackSkip = 0;           // priming samples still to drop
    std::vector<float> m_readBackPacket; // what the packet read back decodes to
};

} // namespace tirn
