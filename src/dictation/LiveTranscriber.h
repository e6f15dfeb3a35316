#pragma once

#include "base/Expected.h"
#include "base/Failure.h"
#include "dictation/RecordingFile.h"
#include "model/DictationLevelStats.h"
#include "platform/AudioInput.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

class PlatformLoader;
class SpeechRecognizer;

// Transcribes the microphone while the user speaks, on the system recogniser, so that a live
// mode has its text the moment the user stops. Publishes the recording time, a display level
// and level statistics like the file recorder. Main thread; loading and decoding run on a
// worker of its own, in order. The microphone opens at the start whether or not the
// recogniser is loaded yet: what it hears meanwhile waits in the worker's queue behind the
// load, so nothing said after the start is lost on a cold recogniser. What it hears is also
// written into a recording (`RecordingFile`), so that a run that ends before the text is kept
// still has the words; a cancel removes it.
class LiveTranscriber : public QObject {
    Q_OBJECT
public:
    // The start failures, with their user texts.
    struct LiveError {
        enum class Kind { authorizationDenied, recognizerUnavailable };
        static QString errorDescription(Kind kind);
        static Failure failure(Kind kind);
        static const QString domain;
    };
    static constexpr int bufferFrames = 4096;
    static constexpr std::chrono::milliseconds finalResultWait{2500};
    // How long a stop waits for a recogniser still loading before it waits for its text.
    static constexpr std::chrono::milliseconds loadWait{30000};

    // Listens through the platform's microphone and its speech recogniser, loaded on a worker thread.
    explicit LiveTranscriber(PlatformLoader& platform, QObject* parent = nullptr);
    ~LiveTranscriber() override;

    // Begins live recognition for "auto" (the recogniser's own language) or a locale identifier:
    // opens the microphone and returns, the recogniser loading meanwhile when it is cold;
    // nothing when already running.
    QCoro::Task<Expected<void, Failure>> start(QString language);
    // Loads the recogniser ahead of the first start, so that its text comes as the user speaks.
    QCoro::Task<> prewarm();
    // Whether the recogniser has been loaded.
    bool isLoaded() const { return m_loaded; }
    // Whether the recogniser of the current or last recognition could not be loaded.
    bool recognizerFailed() const { return m_recognizerFailed; }
    // Whether a language ("auto" or a locale identifier) is one the recogniser serves.
    static bool serves(const QString& language);
    // Ends recognition and returns the text, trimmed; waits at most 2.5 s for the final result.
    // When not running: the last final text, untrimmed.
    QCoro::Task<QString> stop();
    // Drops the running recognition without a result, and its recording.
    void cancel();
    // Ends the running recognition without waiting for its text, for the end of the run: the
    // recording, completed, is what is left of it (its path; nothing when none is running).
    QCoro::Task<std::optional<QString>> stopKeepingTheRecording();
    // The recording of the current or last recognition (also when its file went with a cancel):
    // a stopped one's file is left to whoever stopped it, to keep or remove.
    std::optional<QString> recording() const { return m_recordingPath; }

    bool isRunning() const { return m_isRunning; }
    QString partialText() const { return m_partialText; }
    double elapsed() const { return m_elapsed; }
    float currentLevel() const { return m_currentLevel; }
    const DictationLevelStats& levelStats() const { return m_levelStats; }

Q_SIGNALS:
    void isRunningChanged(bool);
    void partialTextChanged(const QString&);
    void elapsedChanged(double);
    void currentLevelChanged(float);
    // The recogniser of the running recognition could not be loaded: the microphone is closed
    // and nothing will be recognised (the start failure's text is `LiveError`'s).
    void recognizerUnavailable();
    // Internal: the final result (or a recognition error) of the current session arrived.
    void finalResultArrived();
    // Internal: the current session's recogniser is loaded or known missing, or it was cancelled.
    void recognizerSettled();

private:
    void setRunning(bool v);
    void setPartialText(const QString& v);
    void setElapsed(double v);
    void setCurrentLevel(float v);
    void onAudio(const QByteArray& pcm);
    void processBuffer(const QByteArray& buffer, bool withLevel);
    void onResult(quint64 session, const std::optional<QString>& text, bool isFinal);
    void onLoaded(quint64 session, bool loaded);
    // Worker only: the recogniser, loaded on first use; null when it cannot be.
    SpeechRecognizer* recognizerOnWorker();
    // The microphone closes, its last samples delivered first.
    QCoro::Task<> tearDownAudio();
    // The microphone closes for a recognition that goes without its text: what it still
    // delivers meanwhile is dropped.
    void dropAudio();
    QCoro::Task<> closeDroppedInput();
    // The recording's file goes: removed now, completed in the background.
    void dropRecording();

    bool m_isRunning = false;
    bool m_starting = false;
    QString m_partialText;
    QString m_finalText;
    double m_elapsed = 0;
    float m_currentLevel = 0;
    DictationLevelStats m_levelStats;
    QElapsedTimer m_clock;
    bool m_clockRunning = false;
    QTimer m_elapsedTimer;

    PlatformLoader& m_platform;
    std::unique_ptr<AudioInput> m_input; // the platform's microphone, or none
    RecordingFile m_file;                // what the microphone heard, 16 kHz mono
    std::optional<QString> m_recordingPath;
    QByteArray m_pending;                           // 16 kHz mono samples not yet making a whole buffer
    std::shared_ptr<SpeechRecognizer> m_recognizer; // touched only on the worker
    QThreadPool m_worker;                           // one thread: loading and decoding keep their order
    bool m_loaded = false;                          // the worker has reported the recogniser loaded
    bool m_settled = false;                         // the current session's recogniser is loaded or missing
    bool m_recognizerFailed = false;
    quint64 m_session = 0;
    bool m_waitingForFinal = false;
    bool m_stopping = false;
    int m_droppedInputs = 0; // closes of a dropped recognition's microphone under way
};

} // namespace tirn
