#include "media/AacFileWriter.h"

#include "media/AudioFileConverter.h"
#include "media/FfmpegLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tirn {

namespace {
// The size FFmpeg gathers the file's bytes in before it hands them over (a fragment is handed
// over whole, at its end, whatever its size).
constexpr int outputBufferBytes = 32768;

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int writeToFile(void* opaque, uint8_t* data, int size)
{
    return static_cast<AacFileWriter*>(opaque)->writeOut(data, size);
}

int64_t seekInFile(void* opaque, int64_t offset, int whence)
{
    return static_cast<AacFileWriter*>(opaque)->seekOut(offset, whence);
}

AVSampleFormat avFormat(AacFileWriter::SampleFormat f)
{
    switch (f) {
    case AacFileWriter::SampleFormat::int16:
        return AV_SAMPLE_FMT_S16;
    case AacFileWriter::SampleFormat::int32:
        return AV_SAMPLE_FMT_S32;
    case AacFileWriter::SampleFormat::float32:
        return AV_SAMPLE_FMT_FLT;
    case AacFileWriter::SampleFormat::uint8:
        return AV_SAMPLE_FMT_U8;
    }
    return AV_SAMPLE_FMT_S16;
}
} // namespace

AacFileWriter::~AacFileWriter()
{
    close();
}

void AacFileWriter::close()
{
    if (m_format) {
        if (AVIOContext* output = m_format->pb) {
            av_freep(&output->buffer);
            avio_context_free(&output);
            m_format->pb = nullptr;
        }
        avformat_free_context(m_format);
        m_format = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    avcodec_free_context(&m_codec);
    swr_free(&m_resampler);
    if (m_fifo) {
        av_audio_fifo_free(m_fifo);
        m_fifo = nullptr;
    }
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    closeReadBack();
    m_tail.close(false);
    m_tailSamples.clear();
    m_stream = nullptr;
    m_headerWritten = false;
}

bool AacFileWriter::open(const QString& path, int inputRate, int inputChannels, SampleFormat format)
{
    quietFfmpegLogs();
    close();
    if (inputRate <= 0 || inputChannels <= 0)
        return false;
    const QByteArray file = path.toLocal8Bit();
    if (avformat_alloc_output_context2(&m_format, nullptr, "ipod", file.constData()) < 0 || !m_format)
        return false;
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac)
        return (close(), false);
    m_stream = avformat_new_stream(m_format, nullptr);
    m_codec = avcodec_alloc_context3(aac);
    if (!m_stream || !m_codec)
        return (close(), false);
    m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_codec->sample_rate = outputRate;
    av_channel_layout_default(&m_codec->ch_layout, 1);
    m_codec->bit_rate = outputBitRate;
    m_codec->time_base = AVRational{1, outputRate};
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(m_codec, aac, nullptr) < 0)
        return (close(), false);
    if (avcodec_parameters_from_context(m_stream->codecpar, m_codec) < 0)
        return (close(), false);
    m_stream->time_base = m_codec->time_base;
    openReadBack();

    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, inputChannels);
    const int swrOk = swr_alloc_set_opts2(&m_resampler, &m_codec->ch_layout, AV_SAMPLE_FMT_FLTP, outputRate, &inLayout,
                                          avFormat(format), inputRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (swrOk < 0 || swr_init(m_resampler) < 0)
        return (close(), false);

    m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, m_codec->frame_size > 0 ? m_codec->frame_size : 1024);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_fifo || !m_frame || !m_packet)
        return (close(), false);

    // Our own file, so that its mode is ours, a refused write is known by its cause and the file
    // can be put on the disk.
    m_fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto* buffer = static_cast<unsigned char*>(av_malloc(outputBufferBytes));
    m_format->pb = m_fd >= 0 && buffer
        ? avio_alloc_context(buffer, outputBufferBytes, 1, this, nullptr, &writeToFile, &seekInFile)
        : nullptr;
    if (!m_format->pb) {
        av_free(buffer);
        return (close(), false);
    }
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Fragments cut by us; the header waits for the first one, so that it says how many
    // samples the encoder put before the first one (which a reader skips).
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "frag_custom+delay_moov+default_base_moof", 0);
    const int headerWritten = avformat_write_header(m_format, &options);
    av_dict_free(&options);
    if (headerWritten < 0)
        return (close(), false);
    m_headerWritten = true;
    m_inputChannels = inputChannels;
    m_inputRate = inputRate;
    m_bytesPerInputFrame = av_get_bytes_per_sample(avFormat(format)) * inputChannels;
    m_nextPts = 0;
    m_muxedUpTo = 0;
    m_fragmentedUpTo = 0;
    m_writeError = 0;
    m_wholeBytes = 0;
    m_lastSyncMs = nowMs();
    m_headerFlushed = false;
    m_tailStart = 0;
    if (!m_tailPath.isEmpty())
        m_tail.open(m_tailPath);
    return true;
}

void AacFileWriter::keepTail(const float* converted, size_t count)
{
    if (!m_tail.isOpen())
        return;
    m_tailSamples.insert(m_tailSamples.end(), converted, converted + count);
    const qint64 held = std::min<qint64>(m_fragmentedUpTo - m_tailStart, qint64(m_tailSamples.size()));
    if (held > 0) {
        m_tailSamples.erase(m_tailSamples.begin(), m_tailSamples.begin() + held);
        m_tailStart += held;
    }
    m_tail.write(m_tailStart, m_tailSamples.data(), m_tailSamples.size());
}

int AacFileWriter::writeOut(const uint8_t* data, int size)
{
    if (m_writeError)
        return AVERROR(m_writeError);
    int done = 0;
    while (done < size) {
        const ssize_t written = ::write(m_fd, data + done, size_t(size - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            m_writeError = written < 0 ? errno : EIO;
            return AVERROR(m_writeError);
        }
        done += int(written);
    }
    return size;
}

int64_t AacFileWriter::seekOut(int64_t offset, int whence)
{
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(m_fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

double AacFileWriter::keptSeconds() const
{
    // Packets are stamped on the audio's own time: the encoder's priming comes before 0.
    return double(std::max<qint64>(0, m_fragmentedUpTo)) / outputRate;
}

void AacFileWriter::cutAtTheLastFragment()
{
    // Shortening a file never needs room on the disk.
    if (m_fd >= 0 && ::ftruncate(m_fd, off_t(m_wholeBytes)) == 0)
        ::fdatasync(m_fd);
}

bool AacFileWriter::write(const QByteArray& interleaved)
{
    if (!m_format || m_writeError)
        return false;
    const int inFrames = int(interleaved.size() / m_bytesPerInputFrame);
    if (inFrames <= 0)
        return true;
    const int capacity = swr_get_out_samples(m_resampler, inFrames);
    std::vector<float> out(static_cast<size_t>(std::max(capacity, 1)));
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
    const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(interleaved.constData())};
    const int converted = swr_convert(m_resampler, outPlanes, capacity, inPlanes, inFrames);
    if (converted < 0)
        return false;
    if (converted > 0 && av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(outPlanes), converted) < converted)
        return false;
    // What this write encoded goes to the system at once, the file's header with the first of it.
    if (!encodeAvailable(false) || (m_muxedUpTo > m_fragmentedUpTo && !flushFragment()))
        return false;
    keepTail(out.data(), size_t(std::max(converted, 0)));
    return true;
}

bool AacFileWriter::sendFrame(AVFrame* frame)
{
    if (avcodec_send_frame(m_codec, frame) < 0)
        return false;
    for (;;) {
        const int r = avcodec_receive_packet(m_codec, m_packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return false;
        readBack(m_packet);
        m_muxedUpTo = std::max<qint64>(m_muxedUpTo, m_packet->pts + m_packet->duration);
        av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        if (av_interleaved_write_frame(m_format, m_packet) < 0)
            return false;
    }
}

bool AacFileWriter::flushFragment()
{
    // An empty packet closes the fragment; the first one only writes the header, which now
    // knows the encoder's delay, and a second one the fragment. The flush hands them to the
    // system in one write.
    const bool muxed = av_write_frame(m_format, nullptr) >= 0
        && (std::exchange(m_headerFlushed, true) || av_write_frame(m_format, nullptr) >= 0);
    if (muxed)
        avio_flush(m_format->pb);
    if (!muxed || m_format->pb->error < 0 || m_writeError) {
        if (!m_writeError)
            m_writeError = EIO;
        cutAtTheLastFragment();
        // What was cut is not to be folded back in.
        m_tail.close(true);
        return false;
    }
    m_fragmentedUpTo = m_muxedUpTo;
    m_wholeBytes = ::lseek(m_fd, 0, SEEK_CUR);
    // The disk gets the file's new bytes soon, rather than when the system gets round to them;
    // the writer does not wait for it, so as to keep pace with the audio.
    if (nowMs() - m_lastSyncMs >= syncIntervalMs) {
        ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        m_lastSyncMs = nowMs();
    }
    return true;
}

void AacFileWriter::openReadBack()
{
    if (!m_readBackSink)
        return;
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_AAC);
    m_readBack = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    m_readBackFrame = av_frame_alloc();
    if (!m_readBack || !m_readBackFrame || avcodec_parameters_to_context(m_readBack, m_stream->codecpar) < 0
        || avcodec_open2(m_readBack, decoder, nullptr) < 0) {
        closeReadBack();
        return;
    }
    // Reading the file skips what the encoder put before the first sample.
    m_readBackSkip = m_codec->initial_padding;
}

void AacFileWriter::readBack(const AVPacket* packet)
{
    if (!m_readBack)
        return;
    // Stamped as the file stamps it: on the audio's own time, the priming below 0.
    const quint64 digest = AudioFileConverter::packetDigest(packet->data, packet->size, packet->pts);
    if (avcodec_send_packet(m_readBack, packet) < 0)
        return closeReadBack();
    m_readBackPacket.clear();
    while (avcodec_receive_frame(m_readBack, m_readBackFrame) == 0) {
        const qint64 count = m_readBackFrame->nb_samples;
        const qint64 skip = std::min(count, m_readBackSkip);
        m_readBackSkip -= skip;
        if (count > skip && m_readBackFrame->format == AV_SAMPLE_FMT_FLTP) {
            const auto* samples = reinterpret_cast<const float*>(m_readBackFrame->data[0]);
            m_readBackPacket.insert(m_readBackPacket.end(), samples + skip, samples + count);
        }
        av_frame_unref(m_readBackFrame);
    }
    m_readBackSink(m_readBackPacket.data(), m_readBackPacket.size(), digest);
}

void AacFileWriter::closeReadBack()
{
    avcodec_free_context(&m_readBack);
    av_frame_free(&m_readBackFrame);
    m_readBackSkip = 0;
}

bool AacFileWriter::encodeAvailable(bool flush)
{
    const int frameSize = m_codec->frame_size > 0 ? m_codec->frame_size : 1024;
    while (av_audio_fifo_size(m_fifo) >= frameSize || (flush && av_audio_fifo_size(m_fifo) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(m_fifo));
        av_frame_unref(m_frame);
        m_frame->nb_samples = n;
        m_frame->format = m_codec->sample_fmt;
        m_frame->sample_rate = m_codec->sample_rate;
        if (av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout) < 0 || av_frame_get_buffer(m_frame, 0) < 0)
            return false;
        if (av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_frame->data), n) < n)
            return false;
        m_frame->pts = m_nextPts;
        m_nextPts += n;
        if (!sendFrame(m_frame))
            return false;
    }
    return true;
}

bool AacFileWriter::finish()
{
    if (!m_format)
        return false;
    // The file ends here, whole or cut: its tail has nothing more to keep.
    m_tail.close(true);
    if (m_writeError) {
        close();
        return false;
    }
    bool ok = true;
    // What the resampler still holds, then the last partial frame, then the encoder's delay.
    const int capacity = swr_get_out_samples(m_resampler, 0);
    if (capacity > 0) {
        std::vector<float> out(static_cast<size_t>(capacity));
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
        const int converted = swr_convert(m_resampler, outPlanes, capacity, nullptr, 0);
        if (converted > 0)
            ok = av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(outPlanes), converted) >= converted;
    }
    ok = encodeAvailable(true) && ok;
    ok = sendFrame(nullptr) && ok;
    // The trailer writes the last fragment and an index of them (it answers a size, not 0).
    ok = av_write_trailer(m_format) >= 0 && ok;
    if (m_format->pb)
        avio_flush(m_format->pb);
    if (m_writeError || m_format->pb->error < 0) {
        if (!m_writeError)
            m_writeError = EIO;
        cutAtTheLastFragment();
        ok = false;
    } else {
        m_fragmentedUpTo = m_muxedUpTo;
    }
    close();
    return ok;
}

} // namespace tirn
