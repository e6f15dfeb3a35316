// The controller at the end of the run, and what it writes for a run that ends in the middle of a
// dictation (kept apart from DictationController.cpp for its length).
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
    keepTheRewriteUnderWay();
    if (m_state != RecordingState::recording || m_stopping || !m_modelContext)
        co_return;
    m_escape->removeEscapeMonitors();
    hideOverlay();
    beginStopping(ForTheRoad::nothing);
    std::optional<QString> path;
    double duration = 0;
    bool heard = false;
    // The user did not stop this dictation: whatever it holds of sound is kept, however short,
    // as a kill at the same moment would leave it to the next launch.
    if (m_liveModeActive) {
        // Its text is not waited for: the recording is what goes on.
        m_liveModeActive = false;
        path = co_await m_live->stopKeepingTheRecording();
        duration = m_live->elapsed();
        heard = duration > 0;
    } else {
        const RecordingRecognition::Stopped stopped = co_await m_recognition->stopRecording();
        if (stopped.file)
            path = stopped.file->toLocalFile();
        // A file cut short (a full disk) keeps less than was said.
        const std::optional<RecordingFile::Cut> cut = m_recorder->cut();
        duration = cut ? cut->keptSeconds : m_recorder->elapsed();
        heard = cut ? cut->keptSeconds > 0 : m_recorder->audioSeconds() > 0;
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
    // Kept beside the waiting dictations at once: the temporary folder may not outlive the session.
    InterruptedDictations::keepNow(m_given.offlineQueue, *path, *dictationDescription(*mode, duration));
}

std::optional<PendingMeta> DictationController::dictationDescription(const TranscriptionMode& mode,
                                                                     double duration) const
{
    if (!m_modelContext)
        return std::nullopt;
    return OfflineTranscriptionQueue::describe(mode, ModeChoice::resolvedPrompt(mode, *m_modelContext), duration);
}

void DictationController::describeDictation(const QString& recording, const TranscriptionMode& mode, double duration)
{
    if (const std::optional<PendingMeta> meta = dictationDescription(mode, duration))
        InterruptedDictations::describe(recording, *meta);
}

} // namespace tirn
