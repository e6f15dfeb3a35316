// The controller at the end of the run (kept apart from DictationController.cpp for its length).
#include "dictation/AudioRecorder.h"
#include "dictation/DictationController.h"
#include "dictation/EscapeKeyMonitor.h"
#include "dictation/InterruptedDictations.h"
#include "dictation/ModeChoice.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "model/TranscriptionMode.h"

namespace tirn {

QCoro::Task<> DictationController::endRun()
{
    if (m_state != RecordingState::recording || m_stopping || m_liveModeActive || !m_modelContext)
        co_return;
    m_escape->removeEscapeMonitors();
    hideOverlay();
    beginStopping();
    const RecordingRecognition::Stopped stopped = co_await m_recognition->stopRecording();
    endStopping();
    setState(RecordingState::idle);
    resumeMedia();
    if (!stopped.file)
        co_return;
    const QString path = stopped.file->toLocalFile();
    const double duration = m_recorder->elapsed();
    // Nothing was said yet: nothing to keep.
    if (duration < minimumDuration || m_recorder->audioSeconds() < minimumAudio) {
        InterruptedDictations::forget(path);
        co_return;
    }
    const std::shared_ptr<TranscriptionMode> mode = activeMode();
    if (!mode)
        co_return; // described at its start: the next launch keeps it
    const PendingMeta meta =
        OfflineTranscriptionQueue::describe(*mode, ModeChoice::resolvedPrompt(*mode, *m_modelContext), duration);
    // Kept beside the waiting dictations at once: the temporary folder may not outlive the session.
    if (m_given.offlineQueue.enqueueInterrupted(path, meta))
        InterruptedDictations::settled(path);
}

} // namespace tirn
