/*
 * Keeps what the controller shows to its listeners: the recording state, the error, the last text,
 * the active mode and the short notices for a refused press or a paste. A state change is normally
 * announced at once, but one made while an upload is leaving can be held, and a timer or the next
 * state change then releases it. The speech, language-model and finishing services are built on
 * first use, and the finisher draws on the other two. watchUploads connects the signals and timers
 * that the held state and the pasting notice depend on.
 */
#include "ai/LanguageModelClient.h"
#include "base/DebugLog.h"
#include "base/Localization.h"
#include "base/Observable.h"
#include "core/APINetworkClient.h"
#include "core/HttpSession.h"
#include "dictation/AudioRecorder.h"
#include "dictation/DictationController.h"
#include "dictation/DictationFinisher.h"
#include "dictation/LiveTranscriber.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "dictation/RecorderOverlay.h"
#include "platform/SystemSounds.h"
#include "speech/TranscriptionManager.h"

// The controller's observable state and the services it builds on first use.

namespace tirn {

using Self = DictationController;
void Self::setState(RecordingState state)
{
    // Whoever listens hears every state, in order.
    releaseHeldState();
    setIfChanged(this, m_state, state, &Self::stateChanged);
}
// Changes m_state at once but leaves stateChanged for later: it goes out when the upload's body
// has left, when another state is set, or at the latest after heldStateLimit.
void Self::setStateAfterUpload(RecordingState state)
{
    // An earlier held state must be announced before m_state is overwritten, or its listeners
    // would never hear of it.
    releaseHeldState();
    if (m_state == state)
        return;
    m_state = state;
    m_stateHeld = true;
    m_heldStateTimer.start(heldStateLimit);
}
void Self::releaseHeldStateSoon()
{
    // The wait can only be shortened. Once the timer runs with uploadSettle, a further bodySent
    // finds no more than that remaining and does not push the announcement back.
    if (m_stateHeld && m_heldStateTimer.remainingTime() > uploadSettle.count())
        m_heldStateTimer.start(uploadSettle);
}
void Self::releaseHeldState()
{
    // The flag is cleared before the signal, so a listener that sets a state in response does not
    // announce the held one a second time.
    if (!std::exchange(m_stateHeld, false))
        return;
    m_heldStateTimer.stop();
    Q_EMIT stateChanged(m_state);
}
void DictationController::watchUploads()
{
    m_heldStateTimer.setSingleShot(true);
    connect(&m_heldStateTimer, &QTimer::timeout, this, &DictationController::releaseHeldState);
    // Any upload that leaves: only a dictation's own is under way while its state is held.
    connect(&APINetworkClient::shared().transcriptionSession(), &HttpSession::bodySent, this,
            &DictationController::releaseHeldStateSoon);
    // This timer delays only the announcement of a paste; setPasting starts and stops it.
    m_pastingNoticeTimer.setSingleShot(true);
    m_pastingNoticeTimer.setInterval(pastingNoticeDelay);
    connect(&m_pastingNoticeTimer, &QTimer::timeout, this, &DictationController::workingNoticeChanged);
}
void Self::setErrorMessage(const std::optional<QString>& message)
{
    // Whatever the page says next is no longer of the dictation kept before.
    m_keptShown.reset();
    setIfChanged(this, m_errorMessage, message, &Self::errorMessageChanged);
}
void Self::setErrorIsMicPermission(bool value)
{
    setIfChanged(this, m_errorIsMicPermission, value, &Self::errorIsMicPermissionChanged);
}
void Self::setLastText(const std::optional<QString>& text)
{
    setIfChanged(this, m_lastText, text, &Self::lastTextChanged);
}
void Self::setActiveModeID(const std::optional<QUuid>& id)
{
    setIfChanged(this, m_activeModeID, id, &Self::activeModeIDChanged);
}

void DictationController::answerBusyPress()
{
    debugLog(QStringLiteral("APP raccourci : une dictée est déjà en cours → appui refusé"), QStringLiteral("FLOW"));
    m_sounds->beep();
    showPressNotice(false);
}

bool DictationController::answerPressAfterCut()
{
    // The exchange uses up the flag: the first press after the cut returns true, the next returns
    // false and is handled as an ordinary press.
    if (!std::exchange(m_stopAwaitedAfterCut, false))
        return false;
    debugLog(QStringLiteral("APP raccourci : premier appui après la coupure de l'enregistrement → pris pour l'arrêt"),
             QStringLiteral("FLOW"));
    showPressNotice(true);
    m_overlay->announce(stoppedByTheCutText(false));
    return true;
}

void DictationController::showPressNotice(bool afterCut)
{
    // True unless this very notice is already up. With afterCut true and the busy notice showing,
    // m_busyNotice equals afterCut, so it counts as a change; with the cut notice showing, neither
    // test holds.
    const bool changed = m_busyNotice == afterCut || m_cutNotice != afterCut;
    m_busyNotice = !afterCut;
    m_cutNotice = afterCut;
    // Started again at each press, even when the notice is unchanged, so its time counts from the
    // latest one.
    m_busyNoticeTimer.start();
    if (changed)
        Q_EMIT workingNoticeChanged();
    // Said where the user looks, whatever window is in front: the overlay comes up for the
    // notice when the dictation under way has none (one started from the main window).
    if (!m_overlayShown)
        m_overlay->show(*this);
}

QString DictationController::stoppedByTheCutText(bool brief)
{
    return brief ? L("Déjà arrêtée")
                 : L("La dictée était déjà arrêtée : l'enregistrement a été coupé, rien de nouveau n'est enregistré");
}

void DictationController::endBusyNotice()
{
    if (!m_busyNotice && !m_cutNotice)
        return;
    m_busyNotice = false;
    m_cutNotice = false;
    Q_EMIT workingNoticeChanged();
    // Hides only an overlay that was raised for the notice; one that belongs to the dictation
    // stays.
    if (!m_overlayShown)
        m_overlay->hide();
}

void DictationController::setPasting(bool pasting)
{
    if (pasting == m_pasting)
        return;
    // m_pasting changes at once while the signal waits for the timer. A paste that ends while the
    // timer is active sends no signal at all; a longer one sends one when the timer fires and one
    // at its end.
    m_pasting = pasting;
    if (pasting) {
        m_pastingNoticeTimer.start();
        return;
    }
    // A paste over before the screens heard of it leaves them nothing to take back.
    if (m_pastingNoticeTimer.isActive())
        m_pastingNoticeTimer.stop();
    else
        Q_EMIT workingNoticeChanged();
}

std::optional<QString> DictationController::workingNotice(bool brief) const
{
    // The order is the priority: a press notice covers the pasting text, which shows again once
    // endBusyNotice has cleared it.
    if (m_cutNotice)
        return stoppedByTheCutText(brief);
    if (m_busyNotice)
        return busyNoticeText(brief);
    if (m_pasting)
        return pastingText();
    return std::nullopt;
}

QString DictationController::busyNoticeText(bool brief)
{
    return brief ? L("Déjà en cours") : L("Une dictée est déjà en cours — attends qu'elle finisse");
}

QString DictationController::pastingText()
{
    return L("Collage…");
}

void DictationController::clearError()
{
    setErrorMessage(std::nullopt);
    setErrorIsMicPermission(false);
}

float DictationController::currentLevel() const
{
    return m_liveModeActive ? m_live->currentLevel() : m_recorder->currentLevel();
}

double DictationController::elapsed() const
{
    return m_liveModeActive ? m_live->elapsed() : m_recorder->elapsed();
}

TranscriptionManager& DictationController::transcription()
{
    if (!m_transcription) {
        m_transcription = std::make_unique<TranscriptionManager>(m_given.cloud);
        // The callbacks hold the queue's address and not the controller, so the queue must live as
        // long as they can be called.
        OfflineTranscriptionQueue* queue = &m_given.offlineQueue;
        m_transcription->setOfflineCheck([queue] { return queue->isOffline(); },
                                         [queue] { return queue->networkDescription(); });
    }
    return *m_transcription;
}

LanguageModelClient& DictationController::claude()
{
    if (!m_claude)
        m_claude = std::make_unique<LanguageModelClient>(m_given.cloud);
    return *m_claude;
}

DictationFinisher& DictationController::finisher()
{
    // Both services are built here if they do not exist yet. The finisher owns neither, so they
    // must stay in place while it is in use.
    if (!m_finisher)
        m_finisher = std::make_unique<DictationFinisher>(transcription(), &claude());
    return *m_finisher;
}

} // namespace tirn
