#pragma once

#include "base/Failure.h"
#include "speech/local/SharedTask.h"

#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tirn {

// Waits until `notifier` reports the end of a task or `limit` passes, whichever comes
// first; true when the task ended in time. Never cancels anything.
QCoro::Task<bool> awaitFinishWithin(const TaskFinishNotifier* notifier, std::chrono::milliseconds limit);

// Gives a running task a bounded time to end: true when it ended within `timeoutSeconds`,
// false otherwise. The task is not cancelled and keeps running after a false answer.
template <typename T>
QCoro::Task<bool> awaitCompletion(SharedTask<T> task, double timeoutSeconds)
{
    if (task.isFinished())
        co_return true;
    const auto limit = std::chrono::milliseconds(qint64(std::max(0.0, timeoutSeconds) * 1000.0));
    // Holding the copy keeps the task's notifier alive while we wait on it.
    const bool ended = co_await awaitFinishWithin(task.notifier(), limit);
    co_return ended || task.isFinished();
}

class ModelContext;
class NemotronEnTranscriptionService;
class NemotronTranscriptionService;
class ParakeetTranscriptionService;
class SystemRecognizerCache;
class TranscriptionMode;
class UnifiedTranscriptionService;
class WhisperModelStore;
class WhisperTranscriptionService;

// Keeps the on-device models of the user's modes ready: downloads each missing one once
// per run of the application (through the engine or store that owns it), and loads the
// active mode's engine ahead of the first dictation when its model is installed. Main
// thread. Also holds the helpers that every model download shares.
class LocalModelAutoDownloader {
public:
    enum class Outcome { finished, skipped, cancelled };
    // The callers' urgency. Every task here runs on the main thread, which has no
    // priorities: the value is kept for the callers' sake only.
    enum class Priority { utility, userInitiated };

    struct Engines {
        NemotronTranscriptionService* latin = nullptr;
        NemotronTranscriptionService* multilingual = nullptr;
        NemotronEnTranscriptionService* english = nullptr;
        UnifiedTranscriptionService* unified = nullptr;
        ParakeetTranscriptionService* parakeet = nullptr;
        WhisperTranscriptionService* whisper = nullptr;
        WhisperModelStore* whisperStore = nullptr;
        // The system recogniser's file decoders; none means no prewarm for it.
        SystemRecognizerCache* system = nullptr;
    };
    // Every mode, in a stable order; empty when they cannot be read.
    using ModeSource = std::function<std::vector<std::shared_ptr<TranscriptionMode>>()>;

    static LocalModelAutoDownloader& shared();
    explicit LocalModelAutoDownloader(Engines engines);
    ~LocalModelAutoDownloader() { *m_alive = false; }
    LocalModelAutoDownloader(const LocalModelAutoDownloader&) = delete;
    LocalModelAutoDownloader& operator=(const LocalModelAutoDownloader&) = delete;

    // Downloads the missing models of every mode; returns at once when a run is already
    // going (that run then makes one more pass). Ends by prewarming the active mode.
    QCoro::Task<> run(ModelContext& context);
    QCoro::Task<> run(ModeSource modes);
    void prewarmActiveMode(ModelContext& context, Priority priority);
    void prewarmActiveMode(const ModeSource& modes, Priority priority);
    // Loads the mode's engine when its model is installed and the engine holds something
    // else or nothing; never downloads.
    void prewarm(const TranscriptionMode& mode, Priority priority);

    // "<provider raw>:<model>:<effective chunk ms>".
    static QString attemptKey(const TranscriptionMode& mode);
    bool isRunning() const { return m_isRunning; }
    const QSet<QString>& attempted() const { return m_attempted; }
    const QSet<QString>& prewarmsInFlight() const { return m_prewarmsInFlight; }

    // True for a cancelled download or request, false for a real failure.
    static bool isCancellation(const Failure& error);
    // Removes the leftovers of an interrupted download (".partial" and ".etag" files)
    // anywhere under `folder`. Never fails.
    static void removePartialDownloads(const QString& folder);

private:
    QCoro::Task<Outcome> downloadMissingModel(std::shared_ptr<TranscriptionMode> mode);
    void prewarmSystemRecognizer(const TranscriptionMode& mode, Priority priority);
    bool isMissing(const TranscriptionMode& mode) const;
    void startPrewarm(const QString& descriptor, Priority priority, std::function<QCoro::Task<>()> operation);

    Engines m_engines;
    QSet<QString> m_attempted;
    bool m_isRunning = false;
    bool m_rerunRequested = false;
    QSet<QString> m_prewarmsInFlight;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tirn
