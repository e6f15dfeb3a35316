// The controller when a recording's file could not be written to its end (kept apart from
// DictationController.cpp for its length).
#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/Localization.h"
#include "dictation/AudioRecorder.h"
#include "dictation/DictationController.h"
#include "dictation/InterruptedDictations.h"
#include "dictation/ModeChoice.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "dictation/PendingWait.h"
#include "model/TranscriptionMode.h"

namespace tirn {

void DictationController::onRecordingCut()
{
    // What was said after the cut would be lost: the take ends here, and the user is told now.
    if (m_state == RecordingState::recording && !m_liveModeActive && !m_stopping) {
        // The user, not knowing, goes on speaking: their next press, however late, is the stop.
        m_stopAwaitedAfterCut = true;
        launchDetached(this, [this] { return stop(); });
    }
}

bool DictationController::keepCutTake(const QString& path)
{
    const std::optional<RecordingFile::Cut> cut = m_recorder->cut();
    if (!cut)
        return false;
    setState(RecordingState::idle);
    hideOverlay();
    const QString cause = cut->cause();
    const double kept = cut->keptSeconds;
    debugLog(QStringLiteral("APP enregistrement coupé : %1 — %2 s gardées sur %3 s")
                 .arg(cause)
                 .arg(kept, 0, 'f', 2)
                 .arg(m_recorder->elapsed(), 0, 'f', 2),
             QStringLiteral("FLOW"));
    const std::shared_ptr<TranscriptionMode> mode = kept >= minimumAudio ? activeMode() : nullptr;
    bool queued = false;
    if (mode && m_modelContext) {
        const PendingMeta meta =
            OfflineTranscriptionQueue::describe(*mode, ModeChoice::resolvedPrompt(*mode, *m_modelContext), kept);
        queued = m_given.offlineQueue.enqueueInterrupted(path, meta, PendingWait(PendingWait::Kind::cut, {}, cause));
    }
    QString message;
    if (queued) {
        InterruptedDictations::settled(path);
        message = Localization::format(
            QStringLiteral("L'enregistrement a été coupé : %@. Ce qui a été dit jusque-là est gardé dans "
                           "l'historique ; relance la dictée une fois de la place libérée."),
            {cause});
    } else if (kept < minimumAudio) {
        InterruptedDictations::forget(path);
        message =
            Localization::format(QStringLiteral("L'enregistrement a été coupé : %@. Rien n'a pu être gardé."), {cause});
    } else {
        // Its description stays beside it: the next launch takes it up.
        message = Localization::format(
            QStringLiteral("L'enregistrement a été coupé : %@. Ce qui a été dit jusque-là est gardé ; Tirn le "
                           "reprendra à son prochain lancement."),
            {cause});
    }
    reportFailure(message, m_currentTrigger == Trigger::hotkey,
                  Localization::format(QStringLiteral("Enregistrement coupé : %@"), {cause}));
    return true;
}

} // namespace tirn
