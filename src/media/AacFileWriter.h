#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct SwrContext;
struct AVAudioFifo;
struct AVFrame;
struct AVPacket;

namespace tirn {

// Encodes interleaved PCM into an MPEG-4 AAC file (".m4a"): 16 kHz, mono, 40 kbit/s, whatever
// the input's rate and channels. The file is written in fragments of about half a second, each
// handed to the system whole as soon as it is encoded: a file cut at any moment (a crash, a
// kill, a power cut after the system wrote it) reads back up to its last fragment, and a
// finished one reads as any other. Not thread-safe: one thread opens, writes and finishes it.
class AacFileWriter {
public:
    enum class SampleFormat { int16, int32, float32, uint8 };
    // Hears the file while it is written: each encoded packet decoded again at once, as reading
    // the finished file gives it back (16 kHz mono float, without the encoder's priming
    // samples). Called on the writing thread.
    using ReadBackSink = std::function<void(const float* samples, size_t count)>;
    static constexpr int outputRate = 16000;
    static constexpr int outputBitRate = 40000;
    // The audio a fragment holds: what a cut file may lose at most, besides the encoder's delay.
    static constexpr int fragmentSamples = outputRate / 2;

    AacFileWriter() = default;
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;

    // Applies to the next `open`; a file still writes when its read-back cannot be set up.
    void setReadBackSink(ReadBackSink sink) { m_readBackSink = std::move(sink); }
    bool open(const QString& path, int inputRate, int inputChannels, SampleFormat format);
    // Whole input frames only; a trailing partial frame is dropped.
    bool write(const QByteArray& interleaved);
    // Flushes the encoder and completes the file; the writer is closed afterwards.
    bool finish();
    bool isOpen() const { return m_format != nullptr; }

private:
    bool encodeAvailable(bool flush);
    bool sendFrame(AVFrame* frame);
    // Writes what the current fragment holds, whole, to the file.
    bool flushFragment();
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
    qint64 m_fragmentedUpTo = 0; // encoded samples already in written fragments
    bool m_headerFlushed = false;
    bool m_headerWritten = false;
    ReadBackSink m_readBackSink;
    AVCodecContext* m_readBack = nullptr; // the decoder of the packets, while read back
    AVFrame* m_readBackFrame = nullptr;
    qint64 m_readBackSkip = 0; // priming samples still to drop
};

} // namespace tirn
