#pragma once

#include "base/Expected.h"
#include "base/Failure.h"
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
// and level statistics like the file recorder. Main thread; decoding runs on a worker.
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

    // Listens through the platform's microphone and its speech recogniser, loaded on a worker thread.
    explicit LiveTranscriber(PlatformLoader& platform, QObject* parent = nullptr);
    ~LiveTranscriber() override;

    // Begins live recognition for "auto" (the recogniser's own language) or a locale identifier;
    // nothing when already running.
    QCoro::Task<Expected<void, Failure>> start(QString language);
    // Loads the recogniser ahead of the first start, so that start only opens the microphone.
    QCoro::Task<> prewarm();
    // Ends recognition and returns the text, trimmed; waits at most 2.5 s for the final result.
    // When not running: the last final text, untrimmed.
    QCoro::Task<QString> stop();
    // Drops the running recognition without a result.
    void cancel();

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
    // Internal: the final result (or a recognition error) of the current session arrived.
    void finalResultArrived();

private:
    void setRunning(bool v);
    void setPartialText(const QString& v);
    void setElapsed(double v);
    void setCurrentLevel(float v);
    void onAudio(const QByteArray& pcm);
    void processBuffer(const QByteArray& buffer, bool withLevel);
    void onResult(quint64 session, const std::optional<QString>& text, bool isFinal);
    void tearDownAudio();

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
    std::unique_ptr<AudioInput> m_input;            // the platform's microphone, or none
    QByteArray m_pending;                           // 16 kHz mono samples not yet making a whole buffer
    std::shared_ptr<SpeechRecognizer> m_recognizer; // used only on the worker
    QThreadPool m_worker;                           // one thread: decoding keeps its order
    quint64 m_session = 0;
    bool m_waitingForFinal = false;
    bool m_stopping = false;
};

} // namespace tirn
