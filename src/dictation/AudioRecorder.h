#pragma once

#include "base/Expected.h"
#include "base/Failure.h"
#include "dictation/PendingMeta.h"
#include "dictation/RecordingFile.h"
#include "media/AacFileWriter.h"
#include "model/DictationLevelStats.h"
#include "platform/AudioInput.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

// Records the microphone into a small AAC file (".m4a", 16 kHz mono 40 kbit/s) in this run's
// folder of recordings (`RecordingFile`), publishing the recording time and a display level
// meanwhile, and sampling that level into running statistics. A file the disk refuses to take
// further (a full disk) is cut, and said (`recordingCut`). Main thread; encoding and disk work
// run on a worker.
class AudioRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr int levelIntervalMs = 50;
    static constexpr int elapsedIntervalMs = 1000;

    // Records from `input`, the platform's microphone (PulseAudio), or from nothing when it is absent.
    explicit AudioRecorder(std::unique_ptr<AudioInput> input, QObject* parent = nullptr);
    ~AudioRecorder() override;

    // There is no microphone permission to ask for here.
    static QCoro::Task<bool> requestMicrophoneAccess();

    // Begins a recording; nothing when one is running. Fails with "No audio was recorded."
    // when there is no input or the file cannot be started. `description`, the dictation the
    // recording is for, is written beside its file (`InterruptedDictations`) before its first
    // sample is taken, while the microphone opens (disk, on a worker).
    QCoro::Task<Expected<void, Failure>> start(std::optional<PendingMeta> description = std::nullopt);
    // Ends the recording and returns its file; nothing when none was running or the owner
    // set `wasCancelled`.
    QCoro::Task<std::optional<QUrl>> stop();
    // The next stop also reads its file back whole the moment it is complete, on the encoding
    // thread, for an upload that sends it as it is (`takeFinishedFile`).
    void readFileAtStop() { m_readAtStop = true; }
    // What the last stop read of its complete file, once; nothing when it was not asked for or
    // could not be read.
    std::optional<QByteArray> takeFinishedFile();
    // Ends the recording and deletes its file.
    QCoro::Task<> discard();
    // The next recording that starts also hands what its file will read back to `sink`, on
    // the encoding thread (see AacFileWriter); later recordings do not.
    void setReadBackSink(AacFileWriter::ReadBackSink sink) { m_readBackSink = std::move(sink); }

    bool isRecording() const { return m_isRecording; }
    double elapsed() const { return m_elapsed; }
    // Seconds of sound the microphone delivered to the current or last recording.
    double audioSeconds() const;
    // Seconds of sound the current or last recording's file holds: what a cut kept of it, or all
    // the microphone delivered.
    double fileSeconds() const { return m_cut ? m_cut->keptSeconds : audioSeconds(); }
    // How the current or last recording's file was cut, if it was: what it keeps ends there.
    std::optional<RecordingFile::Cut> cut() const { return m_cut; }
    std::optional<QUrl> lastRecordingURL() const { return m_lastRecordingURL; }
    float currentLevel() const { return m_currentLevel; }
    const DictationLevelStats& levelStats() const { return m_levelStats; }
    bool wasCancelled = false;

Q_SIGNALS:
    void isRecordingChanged(bool);
    void elapsedChanged(double);
    void lastRecordingURLChanged();
    void currentLevelChanged(float);
    // The recording's file could not be written any more (`cut`); the recording goes on until
    // its owner stops it.
    void recordingCut();

private:
    void setRecording(bool v);
    void setElapsed(double v);
    void setLastRecordingURL(const std::optional<QUrl>& v);
    void setCurrentLevel(float v);
    void onAudio(const QByteArray& pcm);
    void refreshLevel();
    void stopTimers();

    bool m_isRecording = false;
    bool m_starting = false;
    double m_elapsed = 0;
    std::optional<QUrl> m_lastRecordingURL;
    float m_currentLevel = 0;
    DictationLevelStats m_levelStats;
    qint64 m_audioFrames = 0;
    std::optional<QDateTime> m_startDate;
    QElapsedTimer m_clock;
    QTimer m_elapsedTimer;
    QTimer m_levelTimer;

    std::unique_ptr<AudioInput> m_input; // the platform's microphone, or none
    RecordingFile m_file;
    AacFileWriter::ReadBackSink m_readBackSink;
    AudioInput::ChannelPower m_window;
    std::optional<double> m_lastReading; // the meter holds its last reading between deliveries
    std::optional<RecordingFile::Cut> m_cut;
    bool m_readAtStop = false;
    std::optional<QByteArray> m_finishedFile;
};

} // namespace tirn
