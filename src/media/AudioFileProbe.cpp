/*
 * Decides whether a path is a regular file holding audio FFmpeg can decode, and reports its
 * container name and length. The probe runs in stages: a stat before anything is opened, opening
 * under a time limit and a protocol whitelist, refusal of containers that point elsewhere, then
 * the search for a decodable stream. A path that fails the stat stage gives notRegularFile, and a
 * failure at a later stage gives notAudio. The background variant runs the same probe on a thread
 * pool.
 */
#include "media/AudioFileProbe.h"

#include "base/Localization.h"
#include "base/WorkerPool.h"
#include "media/FfmpegLog.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace tirn {

namespace {

// A corrupt or hostile file must not hold a worker for ever.
constexpr int probeLimitMs = 15000;

// The message shows only the file's name, without its folders; the code tells callers which of the
// two cases it is.
Failure probeFailure(AudioFileProbe::Code code, const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const QString text = code == AudioFileProbe::notRegularFile
        ? Localization::format(
            QStringLiteral(
                "« %@ » n'est pas un fichier : seuls les fichiers audio ordinaires peuvent être transcrits."),
            {name})
        : Localization::format(QStringLiteral("« %@ » n'est pas un fichier audio lisible."), {name});
    return Failure::other(QString::fromLatin1(AudioFileProbe::errorDomain), text, code);
}

// FFmpeg polls this during blocking reads; a nonzero result makes it give up the operation with an
// error.
int interruptAfterDeadline(void* opaque)
{
    return static_cast<QDeadlineTimer*>(opaque)->hasExpired() ? 1 : 0;
}

// Containers that read other files or addresses named inside them.
bool readsOtherResources(const char* formatName)
{
    const QByteArray name(formatName ? formatName : "");
    // FFmpeg may list several names for one format, such as "mov,mp4,m4a", so whole entries are
    // compared and not substrings.
    for (const char* refused : {"hls", "concat", "dash", "imf", "tee"})
        if (name.split(',').contains(refused))
            return true;
    return false;
}

} // namespace

Expected<AudioFileInfo, Failure> AudioFileProbe::probe(const QString& path)
{
    struct stat st {};
    // Follows links: a link to a regular file is that file.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return unexpected(probeFailure(notRegularFile, path));

    quietFfmpegLogs();
    QDeadlineTimer deadline(probeLimitMs);
    // Allocated by hand so that the interrupt callback is already in place when
    // avformat_open_input makes its first read.
    AVFormatContext* context = avformat_alloc_context();
    if (!context)
        return unexpected(probeFailure(notAudio, path));
    context->interrupt_callback.callback = interruptAfterDeadline;
    // Points to a local variable, which must outlive the context. It does, because `closer` is
    // declared later and so runs first.
    context->interrupt_callback.opaque = &deadline;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The explicit prefix keeps a name with a colon in it from being taken for a protocol.
    const QByteArray url = "file:" + QFile::encodeName(path);
    const int opened = avformat_open_input(&context, url.constData(), nullptr, &options);
    // FFmpeg leaves the options it did not use in this dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    if (opened < 0)
        return unexpected(probeFailure(notAudio, path)); // the context is freed on failure
    // Set up only after a successful open; from here on each return closes the input.
    struct Closer {
        AVFormatContext*& c;
        ~Closer() { avformat_close_input(&c); }
    } closer{context};

    if (readsOtherResources(context->iformat ? context->iformat->name : nullptr))
        return unexpected(probeFailure(notAudio, path));
    if (avformat_find_stream_info(context, nullptr) < 0)
        return unexpected(probeFailure(notAudio, path));
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder)
        return unexpected(probeFailure(notAudio, path));
    const AVCodecParameters* parameters = context->streams[stream]->codecpar;
    // The same condition as in the converter's openInput, so a file is not accepted here and then
    // refused there for this reason.
    if (parameters->sample_rate <= 0 || parameters->ch_layout.nb_channels <= 0)
        return unexpected(probeFailure(notAudio, path));

    AudioFileInfo info;
    info.formatName = QString::fromLatin1(context->iformat->name);
    const AVStream* audio = context->streams[stream];
    // The stream's own length comes first, as the container's may cover other, longer streams.
    // With neither, the value stays 0.
    if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0)
        info.durationSeconds = double(audio->duration) * av_q2d(audio->time_base);
    else if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        info.durationSeconds = double(context->duration) / AV_TIME_BASE;
    return info;
}

// The path is taken by value because the coroutine may outlive the caller's string; the task
// copies it again for the worker.
QCoro::Task<Expected<AudioFileInfo, Failure>> AudioFileProbe::probeInBackground(QString path)
{
    // Made on the first call and shared by all later ones.
    static QThreadPool& pool = newOwnPool(QStringLiteral("tirn-audio-probe"), 2);
    QFuture<Expected<AudioFileInfo, Failure>> future = QtConcurrent::run(&pool, [path] { return probe(path); });
    auto result = co_await future;
    co_return result;
}

} // namespace tirn
