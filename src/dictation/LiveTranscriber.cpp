#include "dictation/LiveTranscriber.h"

#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/Observable.h"
#include "dictation/AudioLevel.h"
#include "platform/PlatformLoader.h"
#include "speech/SystemRecognizer.h"
#include "speech/local/PocketSphinxRecognizer.h"

#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace tirn {

const QString LiveTranscriber::LiveError::domain = QStringLiteral("MacLiveTranscriber.LiveError");

QString LiveTranscriber::LiveError::errorDescription(Kind kind)
{
    switch (kind) {
    case Kind::authorizationDenied:
        return QStringLiteral("Autorise le micro pour Tirn dans les réglages de son du bureau.");
    case Kind::recognizerUnavailable:
        return QStringLiteral("La reconnaissance vocale n'est pas disponible pour cette langue sur cet ordinateur.");
    }
    return {};
}

Failure LiveTranscriber::LiveError::failure(Kind kind)
{
    return Failure::other(domain, errorDescription(kind), int(kind));
}

LiveTranscriber::LiveTranscriber(PlatformLoader& platform, QObject* parent)
    : QObject(parent), m_platform(platform), m_input(platform.makeAudioInput())
{
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
    m_elapsedTimer.setInterval(1000);
    connect(&m_elapsedTimer, &QTimer::timeout, this, [this] {
        if (m_clockRunning)
            setElapsed(m_clock.elapsed() / 1000.0);
    });
    connect(m_input.get(), &AudioInput::audio, this, &LiveTranscriber::onAudio);
}

LiveTranscriber::~LiveTranscriber()
{
    // Worker tasks post back to this object: none may outlive it. The input's capture ends with
    // the input.
    m_worker.waitForDone();
}

bool LiveTranscriber::serves(const QString& language)
{
    return PocketSphinxRecognizer::supportsLocale(
        language == QLatin1String("auto") ? SystemRecognizer::automaticLanguage() : language);
}

SpeechRecognizer* LiveTranscriber::recognizerOnWorker()
{
    // Loading the model takes seconds, once per run of the application; a model that is
    // missing is looked for again at the next use.
    if (!m_recognizer)
        m_recognizer = m_platform.makeSpeechRecognizer([] { return PocketSphinxRecognizer::create(); });
    return m_recognizer.get();
}

QCoro::Task<Expected<void, Failure>> LiveTranscriber::start(QString language)
{
    if (m_isRunning || m_starting)
        co_return Expected<void, Failure>{};
    if (!serves(language))
        co_return unexpected(LiveError::failure(LiveError::Kind::recognizerUnavailable));

    m_starting = true;
    ++m_session;
    const quint64 session = m_session;
    setPartialText(QString());
    m_finalText.clear();
    m_pending.clear();
    m_levelStats = {};
    m_settled = false;
    m_recognizerFailed = false;
    // The utterance begins on the worker once the recogniser is there; the audio queued behind
    // it waits meanwhile.
    m_worker.start([this, session] {
        SpeechRecognizer* recognizer = recognizerOnWorker();
        if (recognizer)
            recognizer->beginUtterance();
        const bool loaded = recognizer != nullptr;
        QMetaObject::invokeMethod(
            this, [this, session, loaded] { onLoaded(session, loaded); }, Qt::QueuedConnection);
    });

    // The recording opens first: what the microphone hears waits for it on the encoder's thread.
    // The last one, if any, is its stopper's to keep or remove.
    m_recordingPath.reset();
    const QString path = RecordingFile::newPath();
    std::optional<QCoro::Task<bool>> recordingOpened;
    if (!path.isEmpty()) {
        m_recordingPath = path;
        recordingOpened.emplace(m_file.open(path, SpeechRecognizer::sampleRate, 1, AacFileWriter::SampleFormat::int16));
    }
    QFuture<QAudioDevice> choosing = AudioInput::chooseDeviceOffThread(AudioInput::storedDeviceIdentifier());
    const QAudioDevice device = co_await choosing;
    // A roomy capture buffer: a busy main thread must not lose audio; it is cut into
    // 4096-frame buffers here.
    QCoro::Task<bool> opening = m_input->start(device, 4 * bufferFrames);
    const bool capturing = co_await opening;
    m_starting = false;
    // Without its file the recognition still goes on: only an end of the run would miss it.
    bool recorded = true;
    if (recordingOpened) {
        QCoro::Task<bool>& created = *recordingOpened;
        recorded = co_await created;
    }
    if (!recorded && session == m_session)
        m_recordingPath.reset();
    if (!capturing || session != m_session) {
        if (session == m_session) {
            dropRecording();
            ++m_session;
            m_worker.start([this] {
                if (m_recognizer)
                    m_recognizer->endUtterance();
            });
        }
        co_return unexpected(Failure(APIError::noRecording()));
    }

    m_clock.start();
    m_clockRunning = true;
    setElapsed(0);
    setRunning(true);
    m_elapsedTimer.start();
    // A recogniser found missing while the microphone opened ends the recognition at once.
    if (m_settled && m_recognizerFailed)
        QMetaObject::invokeMethod(
            this, [this, session] { onLoaded(session, false); }, Qt::QueuedConnection);
    co_return Expected<void, Failure>{};
}

QCoro::Task<> LiveTranscriber::prewarm()
{
    if (m_loaded)
        co_return;
    // Queued on the worker: a start meanwhile waits for this load instead of loading again.
    const auto load = [this] { return recognizerOnWorker() != nullptr; };
    QFuture<bool> loading = QtConcurrent::run(&m_worker, load);
    QPointer<LiveTranscriber> self(this);
    const bool loaded = co_await loading;
    if (self && loaded)
        self->m_loaded = true;
}

void LiveTranscriber::onLoaded(quint64 session, bool loaded)
{
    if (loaded)
        m_loaded = true;
    if (session != m_session)
        return;
    const bool wasSettled = std::exchange(m_settled, true);
    m_recognizerFailed = !loaded;
    if (!wasSettled)
        Q_EMIT recognizerSettled();
    if (loaded || !m_isRunning || m_stopping)
        return;
    // Nothing can be recognised: the microphone closes rather than listen for nothing.
    debugLog(QStringLiteral("APP dictée en direct : reconnaissance vocale indisponible (modèle introuvable)"),
             QStringLiteral("FLOW"));
    dropAudio();
    dropRecording();
    m_pending.clear();
    ++m_session;
    setRunning(false);
    setElapsed(0);
    Q_EMIT recognizerUnavailable();
}

void LiveTranscriber::onAudio(const QByteArray& pcm)
{
    // What a dropped recognition's microphone still delivers is not the next one's.
    if ((!m_isRunning && !m_starting) || m_droppedInputs > 0)
        return;
    const QAudioFormat format = m_input->format();
    QByteArray mono;
    if (format.sampleRate() == SpeechRecognizer::sampleRate && format.channelCount() == 1
        && format.sampleFormat() == QAudioFormat::Int16) {
        mono = pcm;
    } else {
        // The input would not give 16 kHz mono 16-bit: take the first channel, resampled by
        // nearest sample (enough for the recogniser's 16 kHz features).
        const qint64 frames = pcm.size() / format.bytesPerFrame();
        const double step = double(format.sampleRate()) / SpeechRecognizer::sampleRate;
        for (double pos = 0; pos < frames; pos += step) {
            const float x = format.normalizedSampleValue(pcm.constData() + qint64(pos) * format.bytesPerFrame());
            const qint16 s = qint16(std::clamp(std::lround(x * 32767.0f), -32768L, 32767L));
            mono.append(reinterpret_cast<const char*>(&s), 2);
        }
    }
    m_file.write(mono);
    m_pending += mono;
    constexpr qsizetype bufferBytes = bufferFrames * 2;
    while (m_pending.size() >= bufferBytes) {
        processBuffer(m_pending.left(bufferBytes), true);
        m_pending.remove(0, bufferBytes);
    }
}

void LiveTranscriber::processBuffer(const QByteArray& buffer, bool withLevel)
{
    const auto* samples = reinterpret_cast<const qint16*>(buffer.constData());
    const qsizetype count = buffer.size() / 2;
    if (withLevel && count > 0) {
        double sum = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const double x = samples[i] / 32768.0;
            sum += x * x;
        }
        const float level = AudioLevel::fromRms(std::sqrt(sum / double(count)));
        setCurrentLevel(level);
        m_levelStats.add(double(level));
    }
    const quint64 session = m_session;
    m_worker.start([this, buffer, session] {
        // Behind the utterance's beginning: the recogniser is loaded, or missing.
        if (!m_recognizer)
            return;
        const auto text = m_recognizer->feed(reinterpret_cast<const qint16*>(buffer.constData()), buffer.size() / 2);
        QMetaObject::invokeMethod(
            this, [this, session, text] { onResult(session, text, false); }, Qt::QueuedConnection);
    });
}

void LiveTranscriber::onResult(quint64 session, const std::optional<QString>& text, bool isFinal)
{
    if (session != m_session)
        return;
    if (text) {
        setPartialText(*text);
        m_finalText = *text;
    }
    // A final result and a decoding error both end the stop's wait.
    if ((isFinal || !text) && m_waitingForFinal) {
        m_waitingForFinal = false;
        Q_EMIT finalResultArrived();
    }
}

QCoro::Task<> LiveTranscriber::tearDownAudio()
{
    m_elapsedTimer.stop();
    m_clockRunning = false;
    // Delivers what it still held, so the level is reset after it.
    QPointer<LiveTranscriber> self(this);
    QCoro::Task<> closing = m_input->stop();
    co_await closing;
    if (self)
        setCurrentLevel(0);
}

void LiveTranscriber::dropAudio()
{
    m_elapsedTimer.stop();
    m_clockRunning = false;
    setCurrentLevel(0);
    startDetached(closeDroppedInput());
}

QCoro::Task<> LiveTranscriber::closeDroppedInput()
{
    ++m_droppedInputs;
    QPointer<LiveTranscriber> self(this);
    QCoro::Task<> closing = m_input->stop();
    co_await closing;
    if (self)
        --m_droppedInputs;
}

QCoro::Task<QString> LiveTranscriber::stop()
{
    if (!m_isRunning)
        co_return m_finalText;
    if (m_stopping) {
        // A second stop shares the first one's wait.
        co_await qCoro(this, &LiveTranscriber::isRunningChanged, finalResultWait + std::chrono::milliseconds(500));
        co_return m_finalText.trimmed();
    }
    m_stopping = true;
    if (m_clockRunning)
        setElapsed(m_clock.elapsed() / 1000.0);
    QPointer<LiveTranscriber> self(this);
    const quint64 listened = m_session;
    QCoro::Task<> closing = tearDownAudio();
    co_await closing;
    // Gone, or cancelled meanwhile: nothing of this recognition is left to end.
    if (!self)
        co_return QString();
    if (listened != m_session) {
        const QString cancelled = m_finalText.trimmed();
        co_return cancelled;
    }
    // The end of the audio: the last partial buffer, then the utterance's end.
    if (!m_pending.isEmpty())
        processBuffer(std::exchange(m_pending, {}), false);
    // The recording is completed meanwhile, for whoever keeps it until the text is saved.
    QCoro::Task<bool> completing = m_file.finish();
    const quint64 session = m_session;
    m_waitingForFinal = true;
    m_worker.start([this, session] {
        const std::optional<QString> text =
            m_recognizer ? std::optional<QString>(m_recognizer->endUtterance()) : std::nullopt;
        QMetaObject::invokeMethod(
            this, [this, session, text] { onResult(session, text, true); }, Qt::QueuedConnection);
    });
    // A recogniser still loading first catches up with what was said; only then is its final
    // text bounded in time.
    if (m_waitingForFinal && !m_settled)
        co_await qCoro(this, &LiveTranscriber::recognizerSettled, loadWait);
    if (m_waitingForFinal)
        co_await qCoro(this, &LiveTranscriber::finalResultArrived, finalResultWait);
    m_waitingForFinal = false;
    ++m_session; // later results of this recognition are dropped
    co_await completing;
    m_stopping = false;
    setRunning(false);
    co_return m_finalText.trimmed();
}

QCoro::Task<std::optional<QString>> LiveTranscriber::stopKeepingTheRecording()
{
    if (!m_isRunning || m_stopping)
        co_return std::nullopt;
    m_stopping = true;
    if (m_clockRunning)
        setElapsed(m_clock.elapsed() / 1000.0);
    QPointer<LiveTranscriber> self(this);
    const quint64 listened = m_session;
    QCoro::Task<> closing = tearDownAudio();
    co_await closing;
    if (!self || listened != m_session)
        co_return std::nullopt;
    m_pending.clear();
    ++m_session;
    m_worker.start([this] {
        if (m_recognizer)
            m_recognizer->endUtterance();
    });
    QCoro::Task<bool> completing = m_file.finish();
    co_await completing;
    m_stopping = false;
    setRunning(false);
    co_return m_recordingPath;
}

void LiveTranscriber::dropRecording()
{
    if (m_recordingPath)
        QFile::remove(*m_recordingPath);
    // What the encoder still has goes into the removed file, which goes with it.
    startDetached(m_file.finish());
}

void LiveTranscriber::cancel()
{
    if (!m_isRunning)
        return;
    dropAudio();
    dropRecording();
    m_pending.clear();
    ++m_session;
    m_stopping = false;
    m_worker.start([this] {
        if (m_recognizer)
            m_recognizer->endUtterance();
    });
    setRunning(false);
    setPartialText(QString());
    m_finalText.clear();
    setElapsed(0);
    // A stop still waiting ends as the cancelled recognition would end it.
    if (m_waitingForFinal) {
        m_waitingForFinal = false;
        if (!std::exchange(m_settled, true))
            Q_EMIT recognizerSettled();
        Q_EMIT finalResultArrived();
    }
}

using Self = LiveTranscriber;
void Self::setRunning(bool v)
{
    setIfChanged(this, m_isRunning, v, &Self::isRunningChanged);
}
void Self::setPartialText(const QString& v)
{
    setIfChanged(this, m_partialText, v, &Self::partialTextChanged);
}
void Self::setElapsed(double v)
{
    setIfChanged(this, m_elapsed, v, &Self::elapsedChanged);
}
void Self::setCurrentLevel(float v)
{
    setIfChanged(this, m_currentLevel, v, &Self::currentLevelChanged);
}

} // namespace tirn
