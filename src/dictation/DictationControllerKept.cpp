// The controller's dictations that the offline queue keeps after their transcription failed, and
// what the screens are told of them until the queue has transcribed them (kept apart from
// DictationController.cpp for its length).
#include "base/Localization.h"
#include "dictation/DictationController.h"
#include "dictation/ModeChoice.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "dictation/PendingWait.h"
#include "model/TranscriptionMode.h"
#include "speech/TranscriptionManager.h"

namespace tirn {

void DictationController::failedTranscription(const Failure& error, const std::optional<QUrl>& audioURL,
                                              const TranscriptionMode& mode, ModelContext& context, bool keepsForRetry,
                                              double duration)
{
    const QString text = error.localizedDescription();
    const bool elsewhere = m_currentTrigger == Trigger::hotkey;
    if (keepsForRetry && audioURL && TranscriptionManager::shouldQueueForRetry(error)) {
        const bool network = !transcription_provider::isOnDevice(mode.transcriptionProvider())
            && OfflineTranscriptionQueue::isNetworkError(error);
        const QString prompt = ModeChoice::resolvedPrompt(mode, context);
        const QSet<QUuid> keptBefore = m_given.offlineQueue.pendingItemIDs();
        const bool queued = m_offlineEnqueue && m_offlineEnqueue(*audioURL, mode, prompt, !network, duration, error);
        const std::optional<QString> kept = PendingWait::after(error, network).keptMessage();
        setState(RecordingState::idle);
        hideOverlay();
        // A failure that is not the network's says what it was.
        const QString told = !queued ? text
            : kept                   ? *kept
            : network                ? L("Hors-ligne — la dictée sera transcrite au retour du réseau.")
                      : Localization::format(QStringLiteral("Transcription impossible — %@ Dictée gardée, "
                                                            "elle réessaiera automatiquement (ou relance-la depuis "
                                                            "cet ordinateur)."),
                                             {Localization::sentence(text)});
        reportFailure(told, elsewhere);
        if (queued)
            followKeptDictation(keptBefore);
        return;
    }
    reportFailure(text, elsewhere);
    setState(RecordingState::idle);
    hideOverlay();
}

void DictationController::followKeptDictation(const QSet<QUuid>& keptBefore)
{
    // The queue's record of the dictation just kept: the one identifier its enqueue added.
    const QSet<QUuid> added = m_given.offlineQueue.pendingItemIDs() - keptBefore;
    if (added.size() != 1)
        return;
    m_keptShown = *added.cbegin();
    connect(&m_given.offlineQueue, &OfflineTranscriptionQueue::dictationTranscribed, this,
            &DictationController::keptDictationTranscribed, Qt::UniqueConnection);
}

void DictationController::keptDictationTranscribed(const QUuid& recordID, const QString& text)
{
    // Only while the page still speaks of that dictation: a newer one, or another failure, has
    // the page since.
    if (m_keptShown != recordID)
        return;
    clearError();
    if (!text.isEmpty())
        setLastText(text);
}

} // namespace tirn
