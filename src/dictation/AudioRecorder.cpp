#include "dictation/AudioRecorder.h"

#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/Observable.h"
#include "dictation/AudioLevel.h"
#include "dictation/InterruptedDictations.h"
#include "platform/PlatformLoader.h"

#include <QFile>
#include <QFuture>
#include <QPointer>

#include <cmath>
#include <utility>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {
AacFileWriter::SampleFormat writerFormat(QAudioFormat::SampleFormat f)
{
    switch (f) {
    case QAudioFormat::UInt8:
        return AacFileWriter::SampleFormat::uint8;
    case QAudioFormat::Int32:
        return AacFileWriter::SampleFormat::int32;
    case QAudioFormat::Float:
        return AacFileWriter::SampleFormat::float32;
    default:
        return AacFileWriter::SampleFormat::int16;
    }
}
} // namespace

AudioRecorder::AudioRecorder(std::unique_ptr<AudioInput> input, QObject* parent)
    : QObject(parent), m_input(std::move(input))
{
    m_elapsedTimer.setInterval(elapsedIntervalMs);
    m_levelTimer.setInterval(levelIntervalMs);
    m_levelTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_elapsedTimer, &QTimer::timeout, this, [this] {
        if (m_startDate)
            setElapsed(m_clock.elapsed() / 1000.0);
    });
    connect(&m_levelTimer, &QTimer::timeout, this, &AudioRecorder::refreshLevel);
    connect(m_input.get(), &AudioInput::audio, this, &AudioRecorder::onAudio);
    m_file.setCutHandler(this, [this](const RecordingFile::Cut& cut) {
        if (!m_isRecording || m_cut)
            return;
        m_cut = cut;
        Q_EMIT recordingCut();
    });
}

// The input's capture ends with the input.
AudioRecorder::~AudioRecorder() = default;

QCoro::Task<bool> AudioRecorder::requestMicrophoneAccess()
{
    co_return true;
}

QCoro::Task<Expected<void, Failure>> AudioRecorder::start(std::optional<PendingMeta> description)
{
    AacFileWriter::ReadBackSink readBackSink = std::exchange(m_readBackSink, {});
    if (m_isRecording || m_starting)
        co_return Expected<void, Failure>{};
    m_starting = true;
    // Which device asks the sound server at the run's first choice: off the window's thread.
    QFuture<QAudioDevice> choosing = AudioInput::chooseDeviceOffThread(AudioInput::storedDeviceIdentifier());
    const QAudioDevice device = co_await choosing;
    const QString path = device.isNull() ? QString() : RecordingFile::newPath();
    if (path.isEmpty()) {
        m_starting = false;
        co_return unexpected(Failure(APIError::noRecording()));
    }

    // What a run that ends during the recording needs to take it up is on disk before anything
    // is recorded: it is written while the device opens.
    QFuture<bool> describing =
        description ? InterruptedDictations::describeFirst(path, *description) : QtFuture::makeReadyFuture(true);
    // The device opens on the capture's own thread; a silent one fails after a while.
    QCoro::Task<bool> opening = m_input->start(device, 0);
    const bool capturing = co_await opening;
    const bool described = co_await describing;
    if (!described)
        debugLog(QStringLiteral("APP enregistrement — description de la dictée non écrite avant son début"),
                 QStringLiteral("FLOW"));
    if (!capturing) {
        m_starting = false;
        if (description)
            InterruptedDictations::forget(path);
        co_return unexpected(Failure(APIError::noRecording()));
    }
    const QAudioFormat format = m_input->format();
    // Until the file is open, what the microphone delivers waits in the encoder's queue.
    QCoro::Task<bool> creating = m_file.open(path, format.sampleRate(), format.channelCount(),
                                             writerFormat(format.sampleFormat()), std::move(readBackSink));
    const bool opened = co_await creating;
    m_starting = false;
    if (!opened) {
        // What it still delivers has no file to go to; a next start waits for its close.
        startDetached(m_input->stop());
        QFile::remove(path);
        if (description)
            InterruptedDictations::forget(path);
        co_return unexpected(Failure(APIError::noRecording()));
    }

    wasCancelled = false;
    m_cut.reset();
    // What an earlier stop read, or was asked to read, is not this recording's.
    m_readAtStop = false;
    m_finishedFile.reset();
    setLastRecordingURL(QUrl::fromLocalFile(path));
    m_startDate = QDateTime::currentDateTimeUtc();
    m_clock.start();
    setElapsed(0);
    m_levelStats = {};
    m_window = {};
    m_audioFrames = 0;
    m_lastReading.reset();
    setRecording(true);
    m_elapsedTimer.start();
    m_levelTimer.start();
    co_return Expected<void, Failure>{};
}

void AudioRecorder::onAudio(const QByteArray& pcm)
{
    if (!m_file.isOpen())
        return;
    const QAudioFormat format = m_input->format();
    AudioInput::accumulate(m_window, pcm, format);
    if (format.bytesPerFrame() > 0)
        m_audioFrames += pcm.size() / format.bytesPerFrame();
    m_file.write(pcm);
}

double AudioRecorder::audioSeconds() const
{
    const int rate = m_input->format().sampleRate();
    return rate > 0 ? double(m_audioFrames) / rate : 0.0;
}

void AudioRecorder::refreshLevel()
{
    if (!m_isRecording)
        return;
    if (m_window.frames > 0) {
        double strongest = 0;
        for (const double sum : std::as_const(m_window.sumSquares))
            strongest = std::max(strongest, sum / double(m_window.frames));
        m_lastReading = std::sqrt(strongest);
        m_window = {};
    }
    // Before the first audio arrives there is nothing to read.
    if (!m_lastReading)
        return;
    const float level = AudioLevel::fromRms(*m_lastReading);
    setCurrentLevel(level);
    m_levelStats.add(double(level));
}

void AudioRecorder::stopTimers()
{
    m_elapsedTimer.stop();
    m_levelTimer.stop();
    setCurrentLevel(0);
    m_startDate.reset();
}

QCoro::Task<std::optional<QUrl>> AudioRecorder::stop()
{
    if (!m_isRecording)
        co_return std::nullopt;
    const double elapsed = m_clock.elapsed() / 1000.0;
    // The microphone's last samples reach the file before it is completed; the window's thread
    // goes on meanwhile. The capture is told first: its thread closes the stream while the
    // screens hear of the end.
    QPointer<AudioRecorder> self(this);
    QCoro::Task<> closing = m_input->stop();
    if (m_startDate)
        setElapsed(elapsed);
    stopTimers();
    setRecording(false);
    // A start that comes meanwhile makes a recording of its own.
    const std::optional<QUrl> url = m_lastRecordingURL;
    co_await closing;
    if (!self)
        co_return std::nullopt;
    // A file the encoder could not complete is still returned as written.
    if (std::exchange(m_readAtStop, false)) {
        QCoro::Task<std::optional<QByteArray>> finishing = m_file.finishAndRead();
        m_finishedFile = co_await finishing;
    } else {
        QCoro::Task<bool> finishing = m_file.finish();
        co_await finishing;
    }
    if (!m_cut)
        m_cut = m_file.cut();
    if (wasCancelled)
        co_return std::nullopt;
    co_return url;
}

std::optional<QByteArray> AudioRecorder::takeFinishedFile()
{
    std::optional<QByteArray> taken;
    taken.swap(m_finishedFile);
    return taken;
}

QCoro::Task<> AudioRecorder::discard()
{
    co_await stop();
    if (m_lastRecordingURL)
        QFile::remove(m_lastRecordingURL->toLocalFile());
    setLastRecordingURL(std::nullopt);
    setElapsed(0);
}

using Self = AudioRecorder;
void Self::setRecording(bool v)
{
    setIfChanged(this, m_isRecording, v, &Self::isRecordingChanged);
}
void Self::setElapsed(double v)
{
    setIfChanged(this, m_elapsed, v, &Self::elapsedChanged);
}
void Self::setLastRecordingURL(const std::optional<QUrl>& v)
{
    setIfChanged(this, m_lastRecordingURL, v, &Self::lastRecordingURLChanged);
}
void Self::setCurrentLevel(float v)
{
    setIfChanged(this, m_currentLevel, v, &Self::currentLevelChanged);
}

} // namespace tirn
