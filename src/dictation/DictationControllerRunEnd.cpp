// The controller at the end of the run (kept apart from DictationController.cpp for its length).
#include "dictation/AudioRecorder.h"
#include "dictation/DictationController.h"
#include "dictation/EscapeKeyMonitor.h"
#include "dictation/InterruptedDictations.h"
#include "dictation/LiveTranscriber.h"
#include "dictation/ModeChoice.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "model/TranscriptionMode.h"

namespace tirn {

QCoro::Task<> DictationController::endRun()
{
    if (m_state != RecordingState::recording || m_stopping || !m_modelContext)
        co_return;
    m_escape->removeEscapeMonitors();
    hideOverlay();
    beginStopping(ForTheRoad::nothing);
    std::optional<QString> path;
    double duration = 0;
    bool heard = false;
    if (m_liveModeActive) {
        // Its text is not waited for: the recording is what goes on.
        m_liveModeActive = false;
        path = co_await m_live->stopKeepingTheRecording();
        duration = m_live->elapsed();
        heard = duration >= minimumDuration;
    } else {
        const RecordingRecognition::Stopped stopped = co_await m_recognition->stopRecording();
        if (stopped.file)
            path = stopped.file->toLocalFile();
        // A file cut short (a full disk) keeps less than was said.
        const std::optional<RecordingFile::Cut> cut = m_recorder->cut();
        duration = cut ? cut->keptSeconds : m_recorder->elapsed();
        heard = duration >= minimumDuration && (cut || m_recorder->audioSeconds() >= minimumAudio);
    }
    endStopping();
    setState(RecordingState::idle);
    resumeMedia();
    if (!path)
        co_return;
    // Nothing was said yet: nothing to keep.
    if (!heard) {
        InterruptedDictations::forget(*path);
        co_return;
    }
    const std::shared_ptr<TranscriptionMode> mode = activeMode();
    if (!mode)
        co_return; // described at its start: the next launch keeps it
    const PendingMeta meta =
        OfflineTranscriptionQueue::describe(*mode, ModeChoice::resolvedPrompt(*mode, *m_modelContext), duration);
    // Kept beside the waiting dictations at once: the temporary folder may not outlive the session.
    if (m_given.offlineQueue.enqueueInterrupted(*path, meta))
        InterruptedDictations::settled(*path);
}

} // namespace tirn
