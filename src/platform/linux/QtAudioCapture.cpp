/*
 * Records from an audio device into a buffer that take() empties. open() probes the source before
 * starting Qt's own, and reports the outcome with its generation unless the capture was abandoned.
 * readAvailable() appends what has arrived and announces it; close() drains the rest and drops the
 * source.
 */
#include "platform/linux/QtAudioCapture.h"

#include "platform/linux/PulseSourceProbe.h"

#include <QAudioSource>
#include <QMutexLocker>
#include <QThread>

namespace tirn {

QtAudioCapture::QtAudioCapture() = default;

QtAudioCapture::~QtAudioCapture() = default;

void QtAudioCapture::open(const QAudioDevice& device, const QAudioFormat& format, int bufferBytes, quint64 generation)
{
    // Qt's opening waits for ever on a source that never answers: ask the server first.
    if (!PulseSourceProbe::answers(device.id(), probeLimit)) {
        if (!m_abandoned)
            Q_EMIT opened(generation, false);
        return;
    }
    m_source = std::make_unique<QAudioSource>(device, format);
    if (bufferBytes > 0)
        m_source->setBufferSize(bufferBytes);
    // May not come back for as long as the device stays silent.
    m_io = m_source->start();
    const bool ok = m_io && m_source->error() == QAudio::NoError;
    // m_abandoned is looked at again because start() can block long enough for it to change;
    // nothing is emitted then.
    if (!ok || m_abandoned) {
        if (m_io)
            m_source->stop();
        m_source.reset();
        m_io = nullptr;
        if (!m_abandoned)
            Q_EMIT opened(generation, false);
        return;
    }
    connect(m_io, &QIODevice::readyRead, this, &QtAudioCapture::readAvailable);
    Q_EMIT opened(generation, true);
}

void QtAudioCapture::readAvailable()
{
    if (!m_io)
        return;
    const QByteArray data = m_io->readAll();
    if (data.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    m_read += data;
    // One signal covers all that piles up until take() clears the flag.
    if (m_announced)
        return;
    m_announced = true;
    // A directly connected slot may call take(), which locks the same mutex.
    lock.unlock();
    Q_EMIT samplesWaiting();
}

QByteArray QtAudioCapture::take()
{
    QMutexLocker lock(&m_mutex);
    m_announced = false;
    return std::exchange(m_read, QByteArray());
}

void QtAudioCapture::close(std::chrono::milliseconds hold)
{
    if (!m_source)
        return;
    if (hold.count() > 0)
        QThread::msleep(static_cast<unsigned long>(hold.count()));
    // Fetches what came in during the hold, while the sleep kept this thread from handling
    // readyRead.
    readAvailable();
    if (m_io)
        disconnect(m_io, nullptr, this, nullptr);
    m_source->stop();
    m_source.reset();
    // The QIODevice belonged to the source and went with it.
    m_io = nullptr;
}

} // namespace tirn
