#include "dictation/RecordingFile.h"

#include "dictation/RecordingsFolder.h"

#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

#include <qcoro/qcorofuture.h>

namespace tirn {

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
    return RecordingsFolder::thisRun() + QStringLiteral("/tirn-mac-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a");
}

QCoro::Task<bool> RecordingFile::open(QString path, int rate, int channels, AacFileWriter::SampleFormat format,
                                      AacFileWriter::ReadBackSink readBack)
{
    auto writer = std::make_shared<AacFileWriter>();
    writer->setReadBackSink(std::move(readBack));
    m_writer = writer;
    // Named rather than temporary: GCC 12 mishandles lambda temporaries inside co_await.
    const auto opening = [writer, path, rate, channels, format] {
        return RecordingsFolder::ensureThisRun() && writer->open(path, rate, channels, format);
    };
    QFuture<bool> created = QtConcurrent::run(&m_encoderPool, opening);
    const bool opened = co_await created;
    if (!opened && m_writer == writer)
        m_writer.reset();
    co_return opened;
}

void RecordingFile::write(const QByteArray& pcm)
{
    if (!m_writer)
        return;
    auto writer = m_writer;
    m_encoderPool.start([writer, pcm] { writer->write(pcm); });
}

QCoro::Task<bool> RecordingFile::finish()
{
    auto writer = std::exchange(m_writer, nullptr);
    if (!writer)
        co_return false;
    const auto finishing = [writer] { return writer->finish(); };
    QFuture<bool> finished = QtConcurrent::run(&m_encoderPool, finishing);
    const bool completed = co_await finished;
    co_return completed;
}

} // namespace tirn
