#include "platform/linux/QtAudioInput.h"

#include "platform/linux/QtAudioCapture.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <qcoro/qcorosignal.h>

namespace tirn {

QtAudioInput::QtAudioInput(QObject* parent) : AudioInput(parent)
{
}

QtAudioInput::~QtAudioInput()
{
    stop();
    if (!m_thread)
        return;
    m_thread->quit();
    if (!m_thread->wait(QDeadlineTimer(stopDeadline))) {
        abandonCapture();
        return;
    }
    delete m_capture;
    delete m_thread;
}

void QtAudioInput::ensureCapture()
{
    if (m_thread)
        return;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("tirn-microphone"));
    m_capture = new QtAudioCapture;
    m_capture->moveToThread(m_thread);
    connect(m_capture, &QtAudioCapture::opened, this, &QtAudioInput::captureOpened);
    connect(m_capture, &QtAudioCapture::samplesWaiting, this, &QtAudioInput::deliver);
    m_thread->start();
}

void QtAudioInput::abandonCapture()
{
    if (!m_thread)
        return;
    m_capture->abandon();
    disconnect(m_capture, nullptr, this, nullptr);
    // The thread ends when the call that holds it returns, if ever; then both go.
    connect(m_thread, &QThread::finished, m_capture, &QObject::deleteLater);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    m_thread->quit();
    m_thread = nullptr;
    m_capture = nullptr;
}

QCoro::Task<bool> QtAudioInput::start(QAudioDevice device, int bufferFrames)
{
    stop();
    if (device.isNull())
        co_return false;
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        format = device.preferredFormat();
    if (!format.isValid())
        co_return false;

    ensureCapture();
    m_format = format;
    m_starting = true;
    const quint64 generation = ++m_generation;
    QtAudioCapture* capture = m_capture;
    const int bufferBytes = bufferFrames > 0 ? format.bytesForFrames(bufferFrames) : 0;
    QMetaObject::invokeMethod(
        capture,
        [capture, device, format, bufferBytes, generation] { capture->open(device, format, bufferBytes, generation); },
        Qt::QueuedConnection);

    QPointer<QtAudioInput> self(this);
    const QDeadlineTimer deadline(startDeadline);
    bool ok = false;
    for (;;) {
        const std::chrono::milliseconds left(std::max<qint64>(deadline.remainingTime(), 0));
        const auto answer = co_await qCoro(this, &QtAudioInput::captureOpened, left);
        if (!self)
            co_return false;
        if (!answer)
            break; // no answer in time
        if (std::get<0>(*answer) == generation) {
            ok = std::get<1>(*answer);
            break;
        }
    }
    // A stop or a newer start took over meanwhile.
    if (generation != m_generation || !m_starting)
        co_return false;
    m_starting = false;
    if (!ok) {
        // Still waiting for the device: its thread is left to it.
        abandonCapture();
        co_return false;
    }
    m_running = true;
    co_return true;
}

void QtAudioInput::deliver()
{
    if (!m_running || !m_capture)
        return;
    const QByteArray pcm = m_capture->take();
    if (!pcm.isEmpty())
        Q_EMIT audio(pcm);
}

void QtAudioInput::stop()
{
    if (m_starting) {
        m_starting = false;
        abandonCapture();
        // Tells the waiting start, later: never inside the caller's own call.
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            this, [this, generation] { Q_EMIT captureOpened(generation, false); }, Qt::QueuedConnection);
        return;
    }
    if (!m_running)
        return;
    QtAudioCapture* capture = m_capture;
    auto closed = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        capture,
        [capture, closed] {
            capture->close();
            closed->release();
        },
        Qt::QueuedConnection);
    const bool answered = closed->tryAcquire(1, int(stopDeadline.count()));
    // Everything read until the end, in order, before the stop returns.
    deliver();
    m_running = false;
    if (!answered)
        abandonCapture();
}

} // namespace tirn
