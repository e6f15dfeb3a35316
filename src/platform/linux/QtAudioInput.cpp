#include "platform/linux/QtAudioInput.h"

#include "platform/linux/QtAudioCapture.h"

#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QPromise>
#include <QThread>

#include <algorithm>
#include <memory>

#include <qcoro/qcorosignal.h>

namespace tirn {

namespace {

// The threads of the captures left behind, kept until they have ended (their capture deleted on
// them as they end): a thread is deleted once it has, by the next one left behind or by the end's
// wait.
struct LeftBehind {
    QMutex mutex;
    QList<QThread*> threads;

    void keep(QThread* thread)
    {
        QMutexLocker lock(&mutex);
        threads.removeIf([](QThread* t) {
            if (!t->isFinished())
                return false;
            t->wait();
            delete t;
            return true;
        });
        threads.append(thread);
    }
};

LeftBehind& leftBehind()
{
    // Never destroyed: a thread that still runs at the exit keeps its place.
    static auto* threads = new LeftBehind;
    return *threads;
}

} // namespace

QtAudioInput::QtAudioInput(QObject* parent) : AudioInput(parent)
{
}

QtAudioInput::~QtAudioInput()
{
    if (!m_thread)
        return;
    // The stream ends with its capture, deleted on its own thread as that thread ends; a stop
    // still waiting for it is told by its own deadline.
    if (m_starting)
        m_capture->abandon();
    connect(m_thread, &QThread::finished, m_capture, &QObject::deleteLater);
    m_thread->quit();
    if (!m_thread->wait(QDeadlineTimer(stopDeadline))) {
        abandonCapture();
        return;
    }
    delete m_thread;
}

bool QtAudioInput::waitForCapturesLeftBehind(std::chrono::steady_clock::time_point until)
{
    LeftBehind& left = leftBehind();
    QMutexLocker lock(&left.mutex);
    while (!left.threads.isEmpty()) {
        QThread* thread = left.threads.constFirst();
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (!thread->wait(QDeadlineTimer(std::max<qint64>(remaining.count(), 0))))
            return false;
        left.threads.removeFirst();
        delete thread;
    }
    return true;
}

std::chrono::milliseconds QtAudioInput::closeHold()
{
    bool isNumber = false;
    const int hold = qEnvironmentVariableIntValue("TIRN_MICROPHONE_CLOSE_HOLD_MS", &isNumber);
    return isNumber && hold > 0 && hold <= 60000 ? std::chrono::milliseconds(hold) : std::chrono::milliseconds(0);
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
    // The thread ends when the call that holds it returns, if ever, and its capture goes with it;
    // until then the process's end waits for it.
    connect(m_thread, &QThread::finished, m_capture, &QObject::deleteLater);
    m_thread->quit();
    leftBehind().keep(m_thread);
    m_thread = nullptr;
    m_capture = nullptr;
}

QCoro::Task<bool> QtAudioInput::finishedWithin(QFuture<void> future, std::chrono::milliseconds limit)
{
    // The watcher is the wait's own: it answers, or its deadline does, whatever became of the
    // objects that asked.
    QFutureWatcher<void> watcher;
    watcher.setFuture(future);
    if (!future.isFinished()) {
        auto finished = qCoro(&watcher, &QFutureWatcher<void>::finished, limit);
        co_await finished;
    }
    co_return future.isFinished() && !future.isCanceled();
}

QCoro::Task<bool> QtAudioInput::start(QAudioDevice device, int bufferFrames)
{
    QPointer<QtAudioInput> self(this);
    // Ends a start or a capture under way, and waits for a stop still closing: the capture is
    // then free, or was left behind.
    QCoro::Task<> ending = stop();
    // A later stop or start, meanwhile or during the opening, takes over from this one.
    const quint64 generation = m_generation;
    co_await ending;
    if (!self || generation != m_generation)
        co_return false;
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
    QtAudioCapture* capture = m_capture;
    const int bufferBytes = bufferFrames > 0 ? format.bytesForFrames(bufferFrames) : 0;
    QMetaObject::invokeMethod(
        capture,
        [capture, device, format, bufferBytes, generation] { capture->open(device, format, bufferBytes, generation); },
        Qt::QueuedConnection);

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
    if ((!m_running && !m_stopping) || !m_capture)
        return;
    const QByteArray pcm = m_capture->take();
    if (!pcm.isEmpty())
        Q_EMIT audio(pcm);
}

QCoro::Task<> QtAudioInput::stop()
{
    // Whatever was started before gives up.
    const quint64 superseded = m_generation++;
    if (m_starting) {
        m_starting = false;
        abandonCapture();
        // Tells the waiting start, later: never inside the caller's own call.
        QMetaObject::invokeMethod(
            this, [this, superseded] { Q_EMIT captureOpened(superseded, false); }, Qt::QueuedConnection);
        co_return;
    }
    if (m_stopping) {
        // Ends with the stop under way, which ends within its own bound.
        QCoro::Task<bool> waiting = finishedWithin(m_stopped, 2 * stopDeadline);
        co_await waiting;
        co_return;
    }
    if (!m_running)
        co_return;
    QPointer<QtAudioInput> self(this);
    m_running = false;
    m_stopping = true;
    auto stopped = std::make_shared<QPromise<void>>();
    stopped->start();
    m_stopped = stopped->future();

    QtAudioCapture* capture = m_capture;
    // Finished on the capture's thread once the stream is closed; cancelled should the close
    // never run (its thread gone first).
    auto closed = std::make_shared<QPromise<void>>();
    closed->start();
    QFuture<void> closing = closed->future();
    const std::chrono::milliseconds hold = closeHold();
    QMetaObject::invokeMethod(
        capture,
        [capture, closed, hold] {
            capture->close(hold);
            closed->finish();
        },
        Qt::QueuedConnection);
    QCoro::Task<bool> waiting = finishedWithin(closing, stopDeadline);
    const bool answered = co_await waiting;
    // Gone meanwhile: its destructor ended the capture.
    if (!self) {
        stopped->finish();
        co_return;
    }
    // Everything read until the end, in order, before the stop ends: the close's last samples
    // were announced before it answered.
    deliver();
    m_stopping = false;
    if (!answered)
        abandonCapture();
    stopped->finish();
}

} // namespace tirn
