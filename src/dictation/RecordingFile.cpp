/*
 * Writes a recording by queuing its opening, its audio and its end as tasks on a pool of one
 * thread, and brings the results back to the owner through awaited futures. Each task holds shared
 * references to its writer and its cut state, so a file still being ended is untouched when the
 * members move on to the next one. The first write error is kept in the cut state under its mutex
 * and posted to the handler. The handler must be set before `open`, which copies it for the file.
 */
#include "dictation/RecordingFile.h"

#include "base/Localization.h"
#include "dictation/RecordingsFolder.h"

#include <QFile>
#include <QMetaObject>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <mutex>
#include <utility>

#include <qcoro/qcorofuture.h>

namespace tirn {

// How one file was cut, written on the encoder's thread and read on the owner's.
struct RecordingFile::CutState {
    // Guards `cut`, the one field that changes once `open` has queued its first task.
    std::mutex mutex;
    std::optional<Cut> cut;
    QObject* context = nullptr;
    CutHandler handler;

    // The first cut of the file is kept and told.
    void noteFrom(const AacFileWriter& writer)
    {
        if (!writer.writeError())
            return;
        const std::lock_guard lock(mutex);
        if (cut)
            return;
        cut = Cut{writer.writeError(), writer.keptSeconds()};
        // Posted rather than called: the handler runs later from the event loop of `context`,
        // outside the lock held here, so it may call `cut()` without a deadlock.
        if (context && handler)
            QMetaObject::invokeMethod(
                context, [handler = handler, told = *cut] { handler(told); }, Qt::QueuedConnection);
    }

    // Ends `writer`'s file, noting a cut its end finds.
    bool complete(AacFileWriter& writer)
    {
        // The end can itself meet a write error, so the writer is looked at only after `finish`
        // returns.
        const bool finished = writer.finish();
        noteFrom(writer);
        return finished;
    }
};

QString RecordingFile::Cut::cause() const
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return L("disque plein");
    case EFBIG:
        return L("fichier trop grand pour le disque");
    default:
        return L("le disque a refusé l'écriture");
    }
}

RecordingFile::RecordingFile()
{
    m_encoderPool.setMaxThreadCount(1);
}

RecordingFile::~RecordingFile()
{
    m_encoderPool.waitForDone();
}

QString RecordingFile::newPath()
{
    return RecordingsFolder::thisRun() + QStringLiteral("/tirn-recording-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a");
}

void RecordingFile::setCutHandler(QObject* context, CutHandler handler)
{
    m_cutContext = context;
    m_cutHandler = std::move(handler);
}

QCoro::Task<bool> RecordingFile::open(QString path, int rate, int channels, AacFileWriter::SampleFormat format,
                                      AacFileWriter::ReadBackSink readBack)
{
    auto writer = std::make_shared<AacFileWriter>();
    writer->setReadBackSink(std::move(readBack));
    // What a crash would take of the end, kept beside the file until it ends.
    writer->setTailFile(RecordingTail::pathFor(path));
    // Set before the file exists, so that `write` accepts audio at once; its tasks run behind the
    // opening on the single thread.
    m_writer = writer;
    m_path = path;
    // A fresh state for each file: a late task of the previous file notes its cut in its own state
    // and cannot mark this one.
    m_cut = std::make_shared<CutState>();
    m_cut->context = m_cutContext;
    m_cut->handler = m_cutHandler;
    // Named rather than temporary: GCC 12 mishandles lambda temporaries inside co_await.
    const auto opening = [writer, path, rate, channels, format] {
        return RecordingsFolder::ensureThisRun() && writer->open(path, rate, channels, format);
    };
    QFuture<bool> created = QtConcurrent::run(&m_encoderPool, opening);
    const bool opened = co_await created;
    // During the wait, `finish` may have taken the writer or another `open` replaced it; only this
    // call's own writer is cleared.
    if (!opened && m_writer == writer)
        m_writer.reset();
    co_return opened;
}

void RecordingFile::write(const QByteArray& pcm)
{
    if (!m_writer)
        return;
    auto writer = m_writer;
    auto cut = m_cut;
    m_encoderPool.start([writer, cut, pcm] {
        // Once a file is cut, later failing writes come here too, and `noteFrom` ignores them.
        if (!writer->write(pcm))
            cut->noteFrom(*writer);
    });
}

QCoro::Task<bool> RecordingFile::finish()
{
    // Taken before the wait: audio that comes from now on is ignored, and a second call finds no
    // writer and returns false.
    auto writer = std::exchange(m_writer, nullptr);
    if (!writer)
        co_return false;
    auto cut = m_cut;
    const auto finishing = [writer, cut] { return cut->complete(*writer); };
    QFuture<bool> finished = QtConcurrent::run(&m_encoderPool, finishing);
    const bool completed = co_await finished;
    co_return completed;
}

QCoro::Task<std::optional<QByteArray>> RecordingFile::finishAndRead()
{
    auto writer = std::exchange(m_writer, nullptr);
    if (!writer)
        co_return std::nullopt;
    auto cut = m_cut;
    const QString path = m_path;
    const auto finishing = [writer, cut, path]() -> std::optional<QByteArray> {
        // The result is left aside on purpose: a cut file is still read for what it holds, and
        // `cut()` tells that it is short.
        cut->complete(*writer);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray bytes = file.readAll();
        // `readAll` reports no failure of its own and may return only part of the file, so the
        // error is checked before the bytes pass for the whole.
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
        return bytes;
    };
    QFuture<std::optional<QByteArray>> finished = QtConcurrent::run(&m_encoderPool, finishing);
    std::optional<QByteArray> bytes = co_await finished;
    co_return bytes;
}

std::optional<RecordingFile::Cut> RecordingFile::cut() const
{
    // No file was ever opened. After `finish` the state stays, so the cut can still be asked for.
    if (!m_cut)
        return std::nullopt;
    const std::lock_guard lock(m_cut->mutex);
    return m_cut->cut;
}

} // namespace tirn
