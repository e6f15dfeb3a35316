/*
 * Decodes audio files to interleaved float samples and encodes 16 kHz mono float samples as AAC in
 * an MPEG-4 file, both through FFmpeg. Reading starts in openInput and goes on either in
 * decodeInterleaved, which pushes packets through the decoder and the resampler into a sink, or in
 * packetDigests, which hashes the packets undecoded. Writing goes through AacWriter, whose calls
 * must come in the order open, write, finish, because the file is completed only by finish.
 * Transcoding joins the two halves by making the writer the decoder's sink.
 */
#include "media/AudioFileConverter.h"

#include "media/FfmpegLog.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tirn {

namespace {

// The numeric code travels beside the text, so a caller can still tell one FFmpeg error from
// another.
Failure ffmpegFailure(const char* what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return Failure::other(QString::fromLatin1(AudioFileConverter::errorDomain),
                          QString::fromLatin1(what) + QStringLiteral(" : ") + QString::fromUtf8(text), code);
}

// The default -1 serves failures that have no FFmpeg error code behind them.
Failure plainFailure(const QString& description, int code = -1)
{
    return Failure::other(QString::fromLatin1(AudioFileConverter::errorDomain), description, code);
}

// Closes the underlying file as well as freeing the context. FFmpeg's free functions take the
// address of a pointer in order to null it; here that is only the deleter's own copy.
struct InputDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrDeleter {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// The file's best audio stream, opened for decoding.
struct Input {
    // Members are destroyed in reverse order, so the decoder goes before the container it was set
    // up from.
    std::unique_ptr<AVFormatContext, InputDeleter> format;
    std::unique_ptr<AVCodecContext, CodecDeleter> codec;
    // Index into format->streams; -1 until a stream has been chosen.
    int stream = -1;
};

// Each step fills `in` as it succeeds, so an early return releases whatever was opened so far. On
// success the decoder is open and both sample rate and channel count are above zero.
Expected<Input, Failure> openInput(const QString& path)
{
    quietFfmpegLogs();
    Input in;
    AVFormatContext* fc = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (int rc = avformat_open_input(&fc, name.constData(), nullptr, nullptr); rc < 0)
        return unexpected(ffmpegFailure("Lecture du fichier audio impossible", rc));
    // Ownership is taken only now: when avformat_open_input fails it frees the context itself, so
    // the return above has nothing to release.
    in.format.reset(fc);
    // Some containers do not describe their streams fully in the header; this reads ahead to fill
    // the gaps. The packets it reads are buffered and still come out of av_read_frame later.
    if (int rc = avformat_find_stream_info(fc, nullptr); rc < 0)
        return unexpected(ffmpegFailure("Format audio illisible", rc));
    const AVCodec* decoder = nullptr;
    // Asking for the decoder as well makes the search pass over streams that FFmpeg has no decoder
    // for.
    in.stream = av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (in.stream < 0 || !decoder)
        return unexpected(ffmpegFailure("Aucune piste audio", in.stream < 0 ? in.stream : AVERROR_DECODER_NOT_FOUND));
    in.codec.reset(avcodec_alloc_context3(decoder));
    if (!in.codec)
        return unexpected(plainFailure(QStringLiteral("Décodeur non alloué")));
    // Must come before avcodec_open2: the decoder needs the stream's parameters, including its
    // codec-specific setup bytes, when it opens.
    if (int rc = avcodec_parameters_to_context(in.codec.get(), fc->streams[in.stream]->codecpar); rc < 0)
        return unexpected(ffmpegFailure("Paramètres audio invalides", rc));
    if (int rc = avcodec_open2(in.codec.get(), decoder, nullptr); rc < 0)
        return unexpected(ffmpegFailure("Décodeur indisponible", rc));
    // Later code builds the time base 1/sample_rate and sets up the resampler from these values,
    // so zero is refused here once for all callers.
    if (in.codec->sample_rate <= 0 || in.codec->ch_layout.nb_channels <= 0)
        return unexpected(plainFailure(QStringLiteral("Format audio sans fréquence ni canaux")));
    return in;
}

// Creates (or empties) the file with owner-only permissions before FFmpeg opens it, which
// keeps the mode FFmpeg would otherwise take from the umask.
bool createPrivateFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The mode passed to open counts only when the file is created. A file that already existed
    // keeps its old permissions, so they are set explicitly.
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

// An output context needs its own deleter: avformat_free_context does not close the file behind
// pb, so that comes first. After a successful finish pb is already null and only the context is
// left to free.
struct OutputDeleter {
    void operator()(AVFormatContext* c) const
    {
        if (!c)
            return;
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};

// An AAC encoder in an MPEG-4 file, fed float samples at 16 kHz mono.
class AacWriter {
public:
    // Sets up the container, the encoder and the stream in the order FFmpeg needs, ending with the
    // header. The members own what has been made, so a failure midway is cleaned up by the
    // destructor, though the file itself stays on disk.
    Expected<void, Failure> open(const QString& path, int bitRate)
    {
        quietFfmpegLogs();
        const QByteArray name = QFile::encodeName(path);
        if (!createPrivateFile(path))
            return unexpected(plainFailure(QStringLiteral("Création du fichier impossible")));
        AVFormatContext* oc = nullptr;
        // The muxer is named outright, so the destination's extension plays no part. RecordingTail
        // relies on this when it writes to a name ending in ".folding".
        if (int rc = avformat_alloc_output_context2(&oc, nullptr, "ipod", name.constData()); rc < 0 || !oc)
            return unexpected(ffmpegFailure("Conteneur MPEG-4 indisponible", rc));
        m_format.reset(oc);
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!encoder)
            return unexpected(plainFailure(QStringLiteral("Encodeur AAC indisponible")));
        m_codec.reset(avcodec_alloc_context3(encoder));
        if (!m_codec)
            return unexpected(plainFailure(QStringLiteral("Encodeur non alloué")));
        // Planar float is what FFmpeg's own AAC encoder takes. With a single channel there is one
        // plane, so the caller's samples can be copied into it unchanged.
        m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_codec->sample_rate = AudioFileConverter::sampleRate;
        av_channel_layout_default(&m_codec->ch_layout, 1);
        m_codec->bit_rate = bitRate;
        // One tick is one sample, which lets encode use a plain sample count as the timestamp.
        m_codec->time_base = AVRational{1, AudioFileConverter::sampleRate};
        // Such containers keep the decoder setup in their header instead of in the packets. The
        // encoder must know before it is opened, or the setup bytes are missing when the stream
        // parameters are copied below.
        if (oc->oformat->flags & AVFMT_GLOBALHEADER)
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int rc = avcodec_open2(m_codec.get(), encoder, nullptr); rc < 0)
            return unexpected(ffmpegFailure("Ouverture de l'encodeur AAC impossible", rc));
        m_stream = avformat_new_stream(oc, nullptr);
        if (!m_stream)
            return unexpected(plainFailure(QStringLiteral("Piste non allouée")));
        // Only a request: avformat_write_header may choose another time base, which is why send
        // rescales every packet.
        m_stream->time_base = m_codec->time_base;
        if (int rc = avcodec_parameters_from_context(m_stream->codecpar, m_codec.get()); rc < 0)
            return unexpected(ffmpegFailure("Paramètres de piste invalides", rc));
        // Opens the file created above a second time; being there already, it keeps its 0600 mode.
        if (int rc = avio_open(&oc->pb, name.constData(), AVIO_FLAG_WRITE); rc < 0)
            return unexpected(ffmpegFailure("Ouverture du fichier en écriture impossible", rc));
        if (int rc = avformat_write_header(oc, nullptr); rc < 0)
            return unexpected(ffmpegFailure("En-tête MPEG-4 non écrit", rc));
        // An encoder that takes frames of any length reports 0; blocks of 1024 samples are used
        // then.
        m_frameSize = m_codec->frame_size > 0 ? m_codec->frame_size : 1024;
        m_frame.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        if (!m_frame || !m_packet)
            return unexpected(plainFailure(QStringLiteral("Tampon de sortie non alloué")));
        return {};
    }

    // Accepts blocks of any length and encodes only full frames, keeping the rest for the next
    // call. With frames of 1024, a block of 2500 samples gives two frames and leaves 452 pending;
    // 600 more make 1052, which gives one frame and leaves 28.
    Expected<void, Failure> write(const float* samples, size_t count)
    {
        m_pending.insert(m_pending.end(), samples, samples + count);
        size_t used = 0;
        while (m_pending.size() - used >= size_t(m_frameSize)) {
            if (auto r = encode(m_pending.data() + used, m_frameSize); !r)
                return r;
            used += size_t(m_frameSize);
        }
        // Erased once after the loop rather than after each frame, so the remainder is moved only
        // one time.
        m_pending.erase(m_pending.begin(), m_pending.begin() + qsizetype(used));
        return {};
    }

    // Ends the file: the remaining samples, the encoder's delayed packets, the trailer, then the
    // close, in that order. It can be called once, and write must not follow it, because the
    // encoder accepts no frames after the flush.
    Expected<void, Failure> finish()
    {
        // Only the last frame may be shorter than the encoder's frame size, so the remainder has
        // to wait until here.
        if (!m_pending.empty()) {
            if (auto r = encode(m_pending.data(), int(m_pending.size())); !r)
                return r;
            m_pending.clear();
        }
        // A null frame tells the encoder that the input is over; send then collects what it was
        // still holding until AVERROR_EOF.
        if (auto r = send(nullptr); !r)
            return r;
        // The MPEG-4 index goes out with the trailer. A file left without it cannot be read back,
        // so a failure here fails the whole write.
        if (int rc = av_write_trailer(m_format.get()); rc < 0)
            return unexpected(ffmpegFailure("Fin du fichier MPEG-4 non écrite", rc));
        // Closed here and not left to the deleter, which would drop an error from the last
        // buffered bytes. The call also nulls pb, so the deleter does not close it again.
        if (int rc = avio_closep(&m_format->pb); rc < 0)
            return unexpected(ffmpegFailure("Fermeture du fichier impossible", rc));
        return {};
    }

private:
    // Copies `count` samples into a frame of its own and sends it. `count` is the encoder's frame
    // size, or less for the last frame.
    Expected<void, Failure> encode(const float* samples, int count)
    {
        // The encoder may still hold a reference to the previous buffer, so the frame lets go of
        // it and gets a new one instead of writing over it.
        av_frame_unref(m_frame.get());
        m_frame->format = AV_SAMPLE_FMT_FLTP;
        m_frame->sample_rate = AudioFileConverter::sampleRate;
        av_channel_layout_default(&m_frame->ch_layout, 1);
        m_frame->nb_samples = count;
        // The buffer is sized from the format, layout and sample count, so those fields have to be
        // set first.
        if (int rc = av_frame_get_buffer(m_frame.get(), 0); rc < 0)
            return unexpected(ffmpegFailure("Tampon audio non alloué", rc));
        memcpy(m_frame->data[0], samples, size_t(count) * sizeof(float));
        // Timestamps count samples: frames of 1024 get 0, 1024, 2048 and so on, without gaps.
        m_frame->pts = m_nextPts;
        m_nextPts += count;
        return send(m_frame.get());
    }

    // Hands one frame to the encoder, or null to flush it, then writes out every packet that is
    // ready. Emptying the encoder each time is what lets it accept the next frame.
    Expected<void, Failure> send(AVFrame* frame)
    {
        if (int rc = avcodec_send_frame(m_codec.get(), frame); rc < 0)
            return unexpected(ffmpegFailure("Encodage AAC échoué", rc));
        while (true) {
            const int rc = avcodec_receive_packet(m_codec.get(), m_packet.get());
            // EAGAIN means the encoder wants more input, EOF that the flush is complete; both end
            // the loop normally.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return {};
            if (rc < 0)
                return unexpected(ffmpegFailure("Encodage AAC échoué", rc));
            av_packet_rescale_ts(m_packet.get(), m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            // This call takes over the packet's data and leaves the packet blank, so it is reused
            // on the next turn without an unref.
            const int wrc = av_interleaved_write_frame(m_format.get(), m_packet.get());
            if (wrc < 0)
                return unexpected(ffmpegFailure("Écriture du fichier échouée", wrc));
        }
    }

    std::unique_ptr<AVFormatContext, OutputDeleter> m_format;
    std::unique_ptr<AVCodecContext, CodecDeleter> m_codec;
    // Owned by m_format; never freed here.
    AVStream* m_stream = nullptr;
    FramePtr m_frame;
    PacketPtr m_packet;
    int m_frameSize = 1024;
    // Number of samples already framed, which is the timestamp of the next frame.
    int64_t m_nextPts = 0;
    // Samples waiting for a full frame; fewer than m_frameSize remain after a successful write.
    std::vector<float> m_pending;
};

// The samples before the stream's time zero (the encoder's delay) are not part of the audio. An
// unfragmented MPEG-4 file marks them on its first packet; a fragmented one only starts its
// timestamps below zero: the first packet gets the same mark.
void skipLeadingSamples(AVPacket& first, const AVStream& stream, int sampleRate)
{
    // Left alone are packets without a timestamp, those starting at or after zero, and those the
    // demuxer has already marked; a second mark must not replace the file's own.
    if (first.pts == AV_NOPTS_VALUE || first.pts >= 0 || sampleRate <= 0
        || av_packet_get_side_data(&first, AV_PKT_DATA_SKIP_SAMPLES, nullptr))
        return;
    // Converts stream ticks to samples: a pts of -3072 in ticks of 1/48000 s is 1024 samples at
    // 16000 Hz.
    const int64_t before = av_rescale_q(-first.pts, stream.time_base, AVRational{1, sampleRate});
    if (before <= 0 || before > INT32_MAX)
        return;
    // The count to drop at the start, then at the end (none), then the reasons (none).
    if (uint8_t* mark = av_packet_new_side_data(&first, AV_PKT_DATA_SKIP_SAMPLES, 10)) {
        std::memset(mark, 0, 10);
        // The side data format is little-endian whatever the machine. The decoder reads it and
        // discards that many samples from its first output.
        AV_WL32(mark, uint32_t(before));
    }
}

// Every sample of the file's best audio stream as interleaved float samples at `rate` Hz in
// `channels` channels; `sink` receives whole frames (`count` samples, all channels).
Expected<void, Failure> decodeInterleaved(const QString& path, int rate, int channels,
                                          const std::function<void(const float*, size_t)>& sink)
{
    auto opened = openInput(path);
    if (!opened)
        return unexpected(opened.error());
    Input& in = *opened;

    // Output is packed float, so all channels share one plane and a single destination pointer is
    // enough in convert.
    SwrContext* rawSwr = nullptr;
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    int rc = swr_alloc_set_opts2(&rawSwr, &layout, AV_SAMPLE_FMT_FLT, rate, &in.codec->ch_layout, in.codec->sample_fmt,
                                 in.codec->sample_rate, 0, nullptr);
    // Owned before the result is checked, so a context that was allocated but fails to initialise
    // is still freed.
    std::unique_ptr<SwrContext, SwrDeleter> swr(rawSwr);
    // rc is reassigned inside the condition, so the failure carries the code of whichever call
    // went wrong.
    if (rc < 0 || (rc = swr_init(swr.get())) < 0)
        return unexpected(ffmpegFailure("Conversion audio indisponible", rc));

    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!frame || !packet)
        return unexpected(plainFailure(QStringLiteral("Tampon audio non alloué")));
    // Reused for every block, so it grows to the largest one and stays there. The sink must use or
    // copy the samples before it returns, as the next block overwrites them.
    std::vector<float> out;

    // Resamples one decoded block and passes the result on. Null data with a count of 0 flushes
    // the resampler instead.
    const auto convert = [&](const uint8_t** data, int count) -> Expected<void, Failure> {
        // An upper bound that includes samples the resampler has kept from earlier blocks;
        // swr_convert returns the real number, which may be lower.
        const int capacity = swr_get_out_samples(swr.get(), count);
        if (capacity <= 0)
            return {};
        out.resize(size_t(capacity) * size_t(channels));
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
        const int n = swr_convert(swr.get(), &dst, capacity, data, count);
        if (n < 0)
            return unexpected(ffmpegFailure("Conversion audio échouée", n));
        // The resampler counts samples per channel while the sink counts floats: 341 stereo
        // samples arrive as 682. The sink is not called for an empty result.
        if (n > 0)
            sink(out.data(), size_t(n) * size_t(channels));
        return {};
    };
    // Takes every frame the decoder has ready, so that it can accept the next packet. One packet
    // may give no frame or several.
    const auto drain = [&]() -> Expected<void, Failure> {
        while (true) {
            const int r = avcodec_receive_frame(in.codec.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return {};
            if (r < 0)
                return unexpected(ffmpegFailure("Décodage audio échoué", r));
            // extended_data lists all planes even when planar audio has more channels than the
            // fixed data array has room for.
            auto c = convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame.get());
            if (!c)
                return c;
        }
    };

    bool sawAudio = false;
    // rc outlives the loop on purpose: its value afterwards tells a normal end from a read error.
    while ((rc = av_read_frame(in.format.get(), packet.get())) >= 0) {
        if (packet->stream_index == in.stream) {
            // A packet the file holds only in part is where a recording was cut: its audio
            // ends there.
            if (packet->flags & AV_PKT_FLAG_CORRUPT) {
                av_packet_unref(packet.get());
                // Makes the cut count as a normal end of file in the check after the loop, so the
                // audio before it is kept.
                rc = AVERROR_EOF;
                break;
            }
            // Has to happen before the packet is sent, and only for the first one: the mark
            // belongs to the start of the audio.
            if (!sawAudio)
                skipLeadingSamples(*packet, *in.format->streams[in.stream], in.codec->sample_rate);
            sawAudio = true;
            const int s = avcodec_send_packet(in.codec.get(), packet.get());
            av_packet_unref(packet.get());
            if (s < 0 && s != AVERROR(EAGAIN))
                return unexpected(ffmpegFailure("Décodage audio échoué", s));
            if (auto d = drain(); !d)
                return d;
        } else {
            av_packet_unref(packet.get());
        }
    }
    if (rc != AVERROR_EOF)
        return unexpected(ffmpegFailure("Lecture du fichier audio interrompue", rc));
    // Reached when the stream exists but not one whole audio packet came out of it.
    if (!sawAudio)
        return unexpected(plainFailure(QStringLiteral("Le fichier ne contient aucun son")));
    // A null packet switches the decoder to flushing, and drain then collects the frames it was
    // holding back. The resampler is flushed after it, since these frames still pass through it.
    avcodec_send_packet(in.codec.get(), nullptr);
    if (auto d = drain(); !d)
        return d;
    return convert(nullptr, 0); // what the resampler still holds
}

} // namespace

Expected<void, Failure> AudioFileConverter::decode16kMono(const QString& path,
                                                          const std::function<void(const float*, size_t)>& sink)
{
    return decodeInterleaved(path, sampleRate, 1, sink);
}

Expected<std::vector<float>, Failure> AudioFileConverter::decode16kMono(const QString& path)
{
    return decode(path, sampleRate, 1);
}

Expected<std::vector<float>, Failure> AudioFileConverter::decode(const QString& path, int rate, int channels)
{
    // Unlike the 16 kHz mono calls, this one takes its format from the caller, so it is checked
    // before it sizes any buffer.
    if (rate <= 0 || channels <= 0)
        return unexpected(plainFailure(QStringLiteral("Format de sortie audio invalide")));
    std::vector<float> samples;
    auto r = decodeInterleaved(path, rate, channels,
                               [&samples](const float* s, size_t n) { samples.insert(samples.end(), s, s + n); });
    if (!r)
        return unexpected(r.error());
    return samples;
}

// After a failure the destination may be left empty or partial. Removing it is up to the caller,
// as RecordingTail::foldInto does.
Expected<void, Failure> AudioFileConverter::writeAac(const QString& destination, const float* samples, size_t count,
                                                     int bitRate)
{
    AacWriter writer;
    if (auto r = writer.open(destination, bitRate); !r)
        return r;
    if (auto r = writer.write(samples, count); !r)
        return r;
    return writer.finish();
}

// Source and destination must be different files: the writer empties the destination before the
// source is decoded.
Expected<void, Failure> AudioFileConverter::transcodeToAac(const QString& source, const QString& destination,
                                                           int bitRate)
{
    // Opened first, so an unreadable source leaves no destination behind.
    if (auto probe = openInput(source); !probe)
        return unexpected(probe.error());
    AacWriter writer;
    if (auto r = writer.open(destination, bitRate); !r)
        return r;
    // The sink cannot return an error, so the first one is kept here. Decoding still runs to its
    // end, but later blocks are ignored and finish is not called.
    std::optional<Failure> writeError;
    auto decoded = decode16kMono(source, [&](const float* s, size_t n) {
        if (writeError)
            return;
        if (auto w = writer.write(s, n); !w)
            writeError = w.error();
    });
    if (!decoded)
        return decoded;
    if (writeError)
        return unexpected(*writeError);
    return writer.finish();
}

// Chaining starts from the time, so the same bytes at another position give another digest.
quint64 AudioFileConverter::packetDigest(const uint8_t* data, int size, qint64 time)
{
    // FNV-1a over the time's bytes, then the packet's.
    quint64 value = 14695981039346656037ull;
    const auto mix = [&value](uint8_t byte) { value = (value ^ byte) * 1099511628211ull; };
    // The time is taken lowest byte first, so the result does not depend on the machine's byte
    // order: 1024 is mixed in as 0, 4 and six zeros.
    for (int i = 0; i < 8; ++i)
        mix(uint8_t(quint64(time) >> (8 * i)));
    for (int i = 0; i < size; ++i)
        mix(data[i]);
    return value;
}

// Stops at the same cut packet as decodeInterleaved, so the digests cover the packets that
// decoding would use. A stream without packets gives an empty list here, not a failure.
Expected<std::vector<quint64>, Failure> AudioFileConverter::packetDigests(const QString& path)
{
    auto opened = openInput(path);
    if (!opened)
        return unexpected(opened.error());
    Input& in = *opened;
    const AVStream& stream = *in.format->streams[in.stream];
    // Times are hashed in samples, not in container ticks, so files with different time bases can
    // still match: 3072 ticks of 1/48000 s become 1024 at 16000 Hz.
    const AVRational samples{1, in.codec->sample_rate};
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        return unexpected(plainFailure(QStringLiteral("Tampon audio non alloué")));
    std::vector<quint64> digests;
    int rc = 0;
    while ((rc = av_read_frame(in.format.get(), packet.get())) >= 0) {
        const bool audio = packet->stream_index == in.stream;
        // Where a cut file's audio ends, as its decoding finds it.
        const bool cut = audio && (packet->flags & AV_PKT_FLAG_CORRUPT);
        if (audio && !cut) {
            // The value for a missing timestamp is hashed as it is; rescaling it would turn it
            // into a meaningless time.
            const qint64 time = packet->pts == AV_NOPTS_VALUE ? qint64(AV_NOPTS_VALUE)
                                                              : av_rescale_q(packet->pts, stream.time_base, samples);
            digests.push_back(packetDigest(packet->data, packet->size, time));
        }
        // `cut` was worked out beforehand because this call also resets the packet's flags.
        av_packet_unref(packet.get());
        if (cut) {
            rc = AVERROR_EOF;
            break;
        }
    }
    if (rc != AVERROR_EOF)
        return unexpected(ffmpegFailure("Lecture du fichier audio interrompue", rc));
    return digests;
}

double AudioFileConverter::durationSeconds(const QString& path)
{
    {
        // This inner scope closes the file before the fallback below opens it again.
        auto opened = openInput(path);
        if (!opened)
            return 0;
        const AVStream* stream = opened->format->streams[opened->stream];
        // What lies before time zero (the encoder's delay in a fragmented file) is not heard.
        const int64_t lead = stream->start_time != AV_NOPTS_VALUE && stream->start_time < 0 ? -stream->start_time : 0;
        // With ticks of 1/16000 s, a duration of 161024 and a lead of 1024 leave 160000 ticks, or
        // 10 seconds.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > lead)
            return double(stream->duration - lead) * av_q2d(stream->time_base);
        // The container's own length is counted in units of 1/AV_TIME_BASE second, not in the
        // stream's time base.
        if (opened->format->duration != AV_NOPTS_VALUE && opened->format->duration > 0)
            return double(opened->format->duration) / AV_TIME_BASE;
    }
    // No length in the headers: count the samples.
    size_t count = 0;
    // Nothing is stored, so a long file costs time but little memory. In mono one float is one
    // sample, which makes the division by sampleRate right.
    if (!decode16kMono(path, [&count](const float*, size_t n) { count += n; }))
        return 0;
    return double(count) / sampleRate;
}

} // namespace tirn
