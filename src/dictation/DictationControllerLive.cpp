// The controller's live dictations: the live recogniser's prewarm, the end of a live
// recording, and a recogniser found missing while it records (kept apart from
// DictationController.cpp for its length).
#include "base/Detached.h"
#include "base/Localization.h"
#include "dictation/DictationController.h"
#include "dictation/EscapeKeyMonitor.h"
#include "dictation/InterruptedDictations.h"
#include "dictation/LiveTranscriber.h"
#include "dictation/ModeChoice.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContext.h"

#include <QPointer>

namespace tirn {

namespace {

QCoro::Task<> prewarmTask(QPointer<LiveTranscriber> live)
{
    if (live)
        co_await live->prewarm();
}

QString recognizerUnavailableText()
{
    return LiveTranscriber::LiveError::errorDescription(LiveTranscriber::LiveError::Kind::recognizerUnavailable);
}

} // namespace

void DictationController::prewarmActiveMode()
{
    if (!m_modelContext)
        return;
    // With no mode chosen yet (a first run, modes another computer brought), the first one
    // dictates: that is the one to load.
    if (const std::shared_ptr<TranscriptionMode> mode = ModeChoice::inEffect(*m_modelContext, m_activeModeID))
        prewarmLive(*mode);
}

void DictationController::prewarmLive(const TranscriptionMode& mode)
{
    if (mode.transcriptionProvider() != TranscriptionProvider::apple || !mode.liveTranscription
        || !LiveTranscriber::serves(mode.language) || m_live->isLoaded())
        return;
    QPointer<LiveTranscriber> live(m_live.get());
    launchDetached(this, [live] { return prewarmTask(live); });
}

void DictationController::onLiveRecognizerUnavailable()
{
    if (!m_liveModeActive || m_state != RecordingState::recording || m_stopping)
        return;
    m_liveModeActive = false;
    m_escape->removeEscapeMonitors();
    // Its recording went with the recognition: nothing is under way any more.
    if (const std::optional<QString> recording = m_live->recording())
        InterruptedDictations::settled(*recording);
    setState(RecordingState::idle);
    hideOverlay();
    resumeMedia();
    reportFailure(recognizerUnavailableText(), m_currentTrigger == Trigger::hotkey);
}

QCoro::Task<> DictationController::stopLive()
{
    ModelContext* context = m_modelContext;
    m_liveModeActive = false;
    beginStopping(ForTheRoad::readAhead);
    const QString text = co_await m_live->stop();
    // Until the dictation is saved, its recording stands for it; afterwards it goes.
    const std::optional<QString> recording = m_live->recording();
    const auto forgetRecording = [&recording] {
        if (recording)
            InterruptedDictations::forget(*recording);
    };
    if (endStopping()) {
        forgetRecording();
        co_return;
    }
    resumeMedia();
    const double duration = m_live->elapsed();
    std::shared_ptr<TranscriptionMode> mode;
    if (duration >= minimumDuration && !text.isEmpty())
        mode = activeMode();
    if (mode) {
        setState(RecordingState::transcribing);
        const bool difficult = m_live->levelStats().isDifficult();
        const std::optional<QUrl> noFile;
        const std::optional<QString> liveText = text;
        co_await process(noFile, liveText, mode, context, true, difficult, duration, recording);
        forgetRecording();
        co_return;
    }
    forgetRecording();
    setState(RecordingState::idle);
    hideOverlay();
    if (text.isEmpty())
        reportFailure(m_live->recognizerFailed() ? recognizerUnavailableText()
                                                 : L("Dictée trop courte — rien n'a été entendu."),
                      m_currentTrigger == Trigger::hotkey);
}

} // namespace tirn
